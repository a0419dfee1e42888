# make run   builds the kit and starts the installer from the demo medium
# make test  builds everything and runs the tests under Wine
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build kit iso run test clean swfplay conformance

all: build

bootstrap:
	tools/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The headless player of this machine: build/host/swfplay.
swfplay: configure
	cmake --build $(BUILD) --target swfplay -j $(JOBS)

# Every case of the conformance suite through swfplay: traces and pictures per group.
CASES ?= $(firstword $(wildcard ../shared/conformance/cases ../../shared/conformance/cases))
conformance: swfplay
	cmake --build $(BUILD) --target conformance_runner -j $(JOBS)
	$(BUILD)/host/conformance $(BUILD)/host/swfplay $(CASES) $(BUILD)/conformance \
	  --write-passing $(BUILD)/conformance/passing.txt

kit: build
	cmake --build $(BUILD) --target medium

iso: kit
	cmake --build $(BUILD) --target iso

run: kit
	tools/run-medium $(BUILD)

# A fresh Wine prefix for every run of the tests.
test: build
	tools/wine-env start $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS); \
	  rc=$$?; cd - >/dev/null; tools/wine-env stop $(BUILD); exit $$rc

clean:
	-tools/wine-env stop $(BUILD)
	rm -rf $(BUILD)

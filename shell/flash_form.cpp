#include "shell/flash_form.h"

#include <exception>

#include "base/text.h"
#include "common/flashplayer.h"
#include "shell/resource.h"
#include "ui/app.h"

using kit::Application;

TForm1* Form1 = nullptr;

namespace {
constexpr int FormWidth = 800;
constexpr int FormHeight = 600;
}  // namespace

TForm1::TForm1() : TForm(L"TForm1") {
  SetBorderStyle(kit::TBorderStyle::None);
  SetBorderIcons(0);
  SetCaption(L"Мудрокрай");
  SetIcon(IDI_PRODUCT);
  SetBounds(0, 0, FormWidth, FormHeight);

  // The settings that the window keeps with its control.
  Flash1.SetStoredProperty(L"Quality", kit::TVariant(L"High"));
  Flash1.SetStoredProperty(L"WMode", kit::TVariant(L"Window"));
  Flash1.SetStoredProperty(L"Scale", kit::TVariant(L"ShowAll"));
  Flash1.OnEvent = [this](DISPID id, const std::vector<kit::TVariant>& args) {
    if (id != kit::player::DispidFSCommand) return;
    Flash1FSCommand(args.size() > 0 ? args[0].AsString() : std::wstring(),
                    args.size() > 1 ? args[1].AsString() : std::wstring());
  };
  Flash1.OnEventError = [](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (...) {
      Application.HandleException();
    }
  };

  Timer1.SetInterval(50);
  Timer1.OnTimer = [this] { Timer1Timer(); };

  OnCreate = [this] {
    try {
      FormCreate();
    } catch (...) {
      Application.HandleException();
    }
  };
}

TForm1::~TForm1() {
  if (FDragging) CancelMove();
  Timer1.SetEnabled(false);
  Flash1.Destroy();
}

void TForm1::AfterCreate() {
  // The control comes with the window, as a designed form's controls do; a control
  // that cannot be made raises its error to the program's entry.
  Flash1.Create(Handle(), kit::player::ControlClassId, RECT{0, 0, FormWidth, FormHeight},
                kit::player::EventsId);
  Timer1.SetEnabled(true);
}

bool TForm1::PreTranslateMessage(MSG& msg) { return Flash1.TranslateAccelerator(msg); }

void TForm1::FormCreate() {
  int w = ::GetSystemMetrics(SM_CXSCREEN);
  int h = ::GetSystemMetrics(SM_CYSCREEN);
  // Integer division rounds towards zero, so a smaller screen gives a negative place.
  SetBounds((w - FormWidth) / 2, (h - FormHeight) / 2, FormWidth, FormHeight);
  const RECT& place = Flash1.Bounds();
  Flash1.SetBounds(0, 0, place.right - place.left, place.bottom - place.top);
  FBaseDir = kit::ExtractFilePath(kit::ModuleFileName());
  std::wstring movie = FBaseDir + L"menu.swf";
  kit::OleCheck(Flash1.SetProperty(kit::player::DispidMovie, kit::TVariant(movie)),
                L"Не удалось открыть фильм " + movie + L".");
  Flash1.SetBounds(0, 0, FormWidth, FormHeight);
}

void TForm1::Flash1FSCommand(const std::wstring& command, const std::wstring& args) {
  if (command == L"exit") {
    // Closing in the middle of a move: the outline goes first.
    if (FDragging) CancelMove();
    SetWidth(Width() - 1);
    Close();
  } else if (command == L"press") {
    BeginMove();
  } else if (command == L"release") {
    // Without a press there is no move to end and no outline to remove; moving the
    // window by an unknown start would throw it off the screen.
    if (FDragging) EndMove();
  }
}

void TForm1::Timer1Timer() {
  if (!FDragging) return;
  ::GetCursorPos(&FCursorPos);
  int dx = FCursorPos.x - FDragStart.x, dy = FCursorPos.y - FDragStart.y;
  RECT r = Bounds();
  FDragRect = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  ShowDragRect();
}

void TForm1::BeginMove() {
  ::GetCursorPos(&FCursorPos);
  // A second press without a release (the button went up outside the movie) starts
  // the move again: the same outline goes back to the window's place.
  if (!FDragFrame) FDragFrame = std::make_unique<kit::TDragFrame>(Handle());
  FDragStart = FCursorPos;
  FDragRect = Bounds();
  ShowDragRect();
  FDragging = true;
  Timer1.SetEnabled(true);
}

void TForm1::EndMove() {
  ::GetCursorPos(&FCursorPos);
  FDragFrame.reset();
  SetBounds(Left() + FCursorPos.x - FDragStart.x, Top() + FCursorPos.y - FDragStart.y, Width(),
            Height());
  FDragging = false;
  Timer1.SetEnabled(false);
}

void TForm1::CancelMove() {
  FDragFrame.reset();
  FDragging = false;
  Timer1.SetEnabled(false);
}

void TForm1::ShowDragRect() {
  if (FDragFrame) FDragFrame->Place(FDragRect);
}

RECT TForm1::Bounds() const {
  return RECT{Left(), Top(), Left() + Width(), Top() + Height()};
}

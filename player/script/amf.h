// AMF0, the reference player's form of script values in stored data (SharedObject) and
// in calls to a remoting server (NetConnection.call). The two differ a little: a call
// sends dense arrays as strict arrays. Both send objects of registered classes typed.
#pragma once

#include "player/script/machine.h"

#include <string>
#include <vector>

namespace script {

struct TAmfWriter {
  TMachine& Vm;
  bool Remoting = false;
  bool FunctionAsObject = false;  // a function given on its own goes as an object of its properties
  bool Copies = false;            // a value met again is written again, unless within itself
  std::size_t Limit = 1u << 20;  // bytes; past it the run stops
  std::string Out;
  std::vector<TObject*> Seen;    // complex values written, for references
  std::vector<std::pair<TObject*, std::size_t>> Path;  // those being written now, with their numbers

  explicit TAmfWriter(TMachine& vm, bool remoting = false) : Vm(vm), Remoting(remoting) {}
  void U8(unsigned v) { Out += char(v & 0xFF); }
  void U16(unsigned v) { U8(v >> 8); U8(v); }
  void U32(uint32_t v) { U16(v >> 16); U16(v & 0xFFFF); }
  void Double(double d);
  void Name(const std::string& s);  // a 16-bit length and the bytes
  void Value(const TValue& v, int depth = 1);

 private:
  void Check();
  void Props(TObject* o, int depth);
  TValue Read(TObject* o, const std::string& name);
  std::string TypeName(TObject* o);
};

// Values read back from AMF0; a fault in the bytes clears Ok.
struct TAmfReader {
  TMachine& Vm;
  const std::string& In;
  std::size_t P = 0;
  bool Ok = true;
  std::vector<TObject*> Seen;

  unsigned U8();
  unsigned U16();
  uint32_t U32();
  double Double();
  std::string Bytes(std::size_t n);
  std::string Name() { return Bytes(U16()); }
  void Props(TObject* o, int depth);
  TValue Value(int depth = 1);
};

}  // namespace script

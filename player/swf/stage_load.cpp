// Movies and pictures loaded into levels and clips: the stage keeps every movie it was
// given while it lives, so that the objects and queued blocks that point into one stay
// valid however the scripts load and unload.
#include "player/swf/stage.h"

#include <algorithm>

namespace swf {

namespace {
const std::vector<TFrame> NoFrames;
}

uint32_t MovieBytesTotal(const uint8_t* file, std::size_t size) {
  if (size >= 8 && file[0] == 'F' && file[1] == 'W' && file[2] == 'S')
    return uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
  return uint32_t(std::min<std::size_t>(size, 0xFFFFFFFFu));
}

TDisplayObject* TStage::Level(int32_t level) const {
  if (level == 0) return FRoot.get();
  auto it = FLevels.find(level);
  return it == FLevels.end() ? nullptr : it->second.get();
}

std::vector<TDisplayObject*> TStage::Levels() const {
  std::vector<TDisplayObject*> out;
  if (FRoot) out.push_back(FRoot.get());
  for (auto& [n, l] : FLevels) out.push_back(l.get());
  return out;
}

// The pointer and the keys reach every clip in the reverse of the display's order:
// the children, from the front, before the clip that holds them.
void TStage::BroadcastToLevels(uint32_t clipEvent, TObjectEvent ev, uint32_t key) {
  std::vector<uint32_t> ids;
  std::vector<const TDisplayObject*> todo;
  for (TDisplayObject* l : Levels()) todo.push_back(l);
  std::reverse(todo.begin(), todo.end());
  while (!todo.empty() && ids.size() < MaxObjects) {
    const TDisplayObject* o = todo.back();
    todo.pop_back();
    ids.push_back(o->Id);
    for (auto it = o->Children.rbegin(); it != o->Children.rend(); ++it) todo.push_back(it->second.get());
  }
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    if (TDisplayObject* o = Find(*it)) QueueClipEvent(*o, clipEvent, ev, key);
}

// Everything the clip showed goes (unload events first); the clip itself stays.
void TStage::ClearContent(TDisplayObject& clip) {
  uint32_t id = clip.Id;
  std::vector<int32_t> depths;
  for (auto& [d, c] : clip.Children) depths.push_back(d);
  for (int32_t d : depths) {
    TDisplayObject* self = Find(id);
    if (!self) return;
    Detach(*self, d, true);
  }
  for (auto it = FInitDoneOf.begin(); it != FInitDoneOf.end();)
    it = it->first == id ? FInitDoneOf.erase(it) : std::next(it);
  ++FRevision;
}

void TStage::LoadInto(TDisplayObject& clip, std::shared_ptr<const TMovie> movie,
                      const std::string& url, uint32_t bytes) {
  if (!movie) return;
  uint32_t id = clip.Id;
  ClearContent(clip);
  TDisplayObject* o = Find(id);
  if (!o) return;
  if (std::find(FLoaded.begin(), FLoaded.end(), movie) == FLoaded.end()) FLoaded.push_back(movie);
  o->Movie = movie.get();
  o->Frames = &movie->Frames;
  o->CurrentFrame = -1;
  o->Playing = true;
  o->LoadedRoot = true;
  o->Url = url;
  o->BytesTotal = bytes;
  if (o->Kind != TObjectKind::Root) {
    o->Kind = TObjectKind::Sprite;
    o->Character = nullptr;
    o->CharacterId = 0;
  }
  EnterFrame(*o, 0);
}

void TStage::LoadPicture(TDisplayObject& clip, std::shared_ptr<const TCharacter> picture,
                         const std::string& url, uint32_t bytes) {
  if (!picture) return;
  uint32_t id = clip.Id;
  ClearContent(clip);
  TDisplayObject* o = Find(id);
  if (!o) return;
  if (std::find(FPictures.begin(), FPictures.end(), picture) == FPictures.end())
    FPictures.push_back(picture);
  o->Frames = &NoFrames;
  o->CurrentFrame = -1;
  o->LoadedRoot = true;
  o->Url = url;
  o->BytesTotal = bytes;
  if (o->Kind != TObjectKind::Root) {
    o->Kind = TObjectKind::Sprite;
    o->Character = nullptr;
    o->CharacterId = 0;
  }
  NewObject(*o, picture.get(), 0, 0);
}

TDisplayObject* TStage::LoadLevel(int32_t level, std::shared_ptr<const TMovie> movie,
                                  const std::string& url, uint32_t bytes) {
  if (!movie || !FRoot) return nullptr;
  if (level == 0) {
    // A new movie in level 0 replaces every level.
    std::vector<int32_t> others;
    for (auto& [n, l] : FLevels) others.push_back(n);
    for (int32_t n : others) UnloadLevel(n);
    LoadInto(*FRoot, std::move(movie), url, bytes);
    return FRoot.get();
  }
  UnloadLevel(level);
  if (FObjects.size() >= MaxObjects) return nullptr;
  if (std::find(FLoaded.begin(), FLoaded.end(), movie) == FLoaded.end()) FLoaded.push_back(movie);
  auto o = std::make_unique<TDisplayObject>();
  o->Kind = TObjectKind::Root;
  o->Id = FNextId++;
  o->Level = level;
  o->Movie = movie.get();
  o->Frames = &movie->Frames;
  o->LoadedRoot = true;
  o->Url = url;
  o->BytesTotal = bytes;
  TDisplayObject* raw = o.get();
  FObjects[raw->Id] = raw;
  FLevels[level] = std::move(o);
  ++FRevision;
  EnterFrame(*raw, 0);
  return Find(raw->Id);
}

void TStage::UnloadLevel(int32_t level) {
  if (level == 0) {
    if (FRoot) UnloadContent(*FRoot);
    return;
  }
  auto it = FLevels.find(level);
  if (it == FLevels.end()) return;
  std::unique_ptr<TDisplayObject> gone = std::move(it->second);
  FLevels.erase(it);
  if (FDying.size() < MaxNesting * 4) FDying.push_back(gone.get());
  Unload(*gone, 0);
  FDying.erase(std::remove(FDying.begin(), FDying.end(), gone.get()), FDying.end());
  Forget(*gone);
  ++FRevision;
}

bool TStage::SwapLevel(TDisplayObject& root, int32_t depth) {
  if (root.Parent || root.Level <= 0 || root.LevelMoved) return false;
  int64_t to = int64_t(depth) + 16384;
  if (to < 0 || to > INT32_MAX || to == root.Level || FLevels.count(int32_t(to))) return false;
  auto it = FLevels.find(root.Level);
  if (it == FLevels.end() || it->second.get() != &root) return false;
  std::unique_ptr<TDisplayObject> self = std::move(it->second);
  FLevels.erase(it);
  self->LevelMoved = true;
  self->Depth = depth;
  FLevels[int32_t(to)] = std::move(self);
  ++FRevision;
  return true;
}

bool TStage::RemoveLevel(int32_t level) {
  auto it = FLevels.find(level);
  if (it == FLevels.end() || !it->second->LevelMoved) return false;
  // Out of the levels, with no unload handlers: no display list held it.
  std::unique_ptr<TDisplayObject> gone = std::move(it->second);
  FLevels.erase(it);
  Forget(*gone);
  ++FRevision;
  return true;
}

void TStage::UnloadContent(TDisplayObject& clip) {
  uint32_t id = clip.Id;
  ClearContent(clip);
  TDisplayObject* o = Find(id);
  if (!o) return;
  o->Frames = &NoFrames;
  o->CurrentFrame = -1;
  o->Url.clear();
  o->BytesTotal = 0;
  if (o->Kind != TObjectKind::Root) {
    o->Kind = TObjectKind::Sprite;
    o->Character = nullptr;
    o->CharacterId = 0;
  }
}

}  // namespace swf

// What the simulation tells the texture cache: at a level start the models
// the level places are marked so their sprites are loaded before play; a
// recording keeps the loaded set in the world and its playback loads it. The
// cache belongs to the renderer above the simulation; the shell points this
// table at it when the game starts (shell/layer_links.cpp). Until then a mark
// does nothing.
#pragma once

namespace flight {

struct TextureMarks {
  void (*tmap_clear_priorities)();
  void (*tmap_mark_model)(int thing_class, int model);
  void (*tmap_preload)();
  void (*tmap_save_loaded_set)();     // into WorldState texture_set
  void (*tmap_restore_loaded_set)();  // from it
};
extern TextureMarks texture_marks;

}  // namespace flight

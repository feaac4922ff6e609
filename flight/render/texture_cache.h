// The texture cache of the thing sprites: preload priorities by level.
#pragma once

void tmap_clear_priorities();
void tmap_mark_model(int thing_class, int model);
void tmap_preload();

// The game's sound effects by id: id n plays row n of the loaded sample bank,
// so the row order of the bank files fixes which sample each id is. Named for
// what is heard; one sound often answers several events (the crash of a castle
// lowering is also the fire storm's and the castle spell's).
#pragma once

namespace flight {

// The effects bank (bank 0), ids 1 to 45.
constexpr int kSoundOverWater = 1;      // looped while the local wizard flies over water
constexpr int kSoundOverLand = 2;       // looped while it flies over anything else
constexpr int kSoundExplosion = 3;
constexpr int kSoundManaChime = 4;      // mana or a building changes hands
constexpr int kSoundNearFire = 5;       // looped near a fire
constexpr int kSoundTick = 6;           // never started
constexpr int kSoundScreech = 7;        // a vulture's bite
constexpr int kSoundFireBreath = 8;     // a dragon's or worm's fireball
constexpr int kSoundWhoosh = 9;         // a spell's shot or a genie's leaves
constexpr int kSoundRumble = 10;        // the ground moves: a castle grows, a quake, a building rises
constexpr int kSoundGenie = 11;
constexpr int kSoundThud = 12;
constexpr int kSoundBuzz = 13;          // a bee
constexpr int kSoundClick = 14;         // a spell put in a hand
constexpr int kSoundLaunch = 15;        // a heavy shot leaves: castle, volcano, crater
constexpr int kSoundDeath = 16;         // a wizard dies
constexpr int kSoundHit = 17;           // the local wizard is hit
constexpr int kSoundPickup = 18;        // a spell taken
constexpr int kSoundSpeed = 19;
constexpr int kSoundTeleportGone = 20;  // a teleport ring closes
constexpr int kSoundTeleportOpen = 21;  // a teleport ring opens, a genie jumps
constexpr int kSoundTeleport = 22;      // a wizard is moved
constexpr int kSoundLightning = 23;
constexpr int kSoundPop = 24;           // a small blast
constexpr int kSoundHeal = 25;
constexpr int kSoundBell = 26;
constexpr int kSoundSplash = 27;
constexpr int kSoundBoing = 28;         // a missile rebounds off a wizard
constexpr int kSoundBuzzer = 29;        // a spell refused
constexpr int kSoundCrash = 30;         // a castle lowers or is made, a fire storm starts
constexpr int kSoundNearVillage = 31;   // looped near a village
constexpr int kSoundSnaps = 32;         // a crab's volley
constexpr int kSoundArrow = 33;         // the first of four arrow sounds, 33 to 36
constexpr int kSoundKraken = 37;
constexpr int kSoundZap = 38;           // a shooter's shot
constexpr int kSoundDragonRoar = 39;
constexpr int kSoundPossession = 40;    // possession and mana-magnet shots
constexpr int kSoundGong = 41;          // a level trigger fires
constexpr int kSoundSwirl = 42;         // the kraken's pull
constexpr int kSoundCharge = 43;        // a death blast gathers
constexpr int kSoundDeathBlast = 44;
constexpr int kSoundThunder = 45;
constexpr int kLastEffectSound = 45;
// Asked for now and then by the flying wizard; outside the bank, never heard.
constexpr int kSoundMutter = 46;

// The front-end bank (bank 13), played by the screens around the game.
constexpr int kSoundLineTick = 3;  // a results line appears

}  // namespace flight

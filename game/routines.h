// The recompiled routines of the DOS program, by load-relative segment and
// offset. Each lives in the file of its module and is reached only through
// call_far; this list declares them all, for the registration
// table in game/register_recompiled.cpp.
#pragma once
#include "runtime/cpu/cpu.h"

struct RecompiledRoutine {
    uint16_t rel_seg;
    uint16_t off;
    const char* name;
    uint32_t flags;
    void (*routine)(CpuState* cpu);
};

// The table of all 184 routines, in ascending address order with
// f_1337_00D3 last.
extern const RecompiledRoutine recompiled_routines[184];

// Registers every routine of the table.
void register_recompiled();

// Host-side bookkeeping of the game services that outlives single calls
// (which sprite records own a live pixel block); cleared for a new run.
void services_reset();
// The same for the music sequencer (a restart waiting for its tick, a
// refused song, the damaged songs already reported).
void sound_reset();

// ---- game flow: main, the logo screen and the title set-up ----------------
void f_0000_0175(CpuState* cpu);  // (argc, argv, envp): main, never returns
void f_0000_0B00(CpuState* cpu);  // opening logo screen
void f_0000_26DF(CpuState* cpu);  // title sprites, song and clip; still picture into page A800

// ---- game services -----------------------------------------------------------
void f_0000_0000(CpuState* cpu);  // builds every sprite animation link
void f_0000_00D8(CpuState* cpu);  // (first, last): each sprite links to itself
void f_0000_0118(CpuState* cpu);  // (first, last): a ring of sprites
void f_04A4_000E(CpuState* cpu);  // start-up
void f_04A4_0104(CpuState* cpu);  // stage background onto the draw page
void f_04A4_0B74(CpuState* cpu);  // (table off, table seg, first, count): DAC upload
void f_04A4_0C1F(CpuState* cpu);  // (ax): int 10h
void f_04A4_0C33(CpuState* cpu);  // quit
void f_04A4_0CCA(CpuState* cpu);  // (dir): palette fade
void f_04A4_107D(CpuState* cpu);  // (x, y, colour): one pixel
void f_04A4_10D2(CpuState* cpu);  // (colour): fills the draw page
void f_04A4_1107(CpuState* cpu);  // page flip
void f_04A4_1121(CpuState* cpu);  // (source page): latched page copy
void f_04A4_116C(CpuState* cpu);  // (mode): write mode
void f_04A4_1189(CpuState* cpu);  // (mask): map mask
void f_04A4_11A1(CpuState* cpu);  // waits for the next vertical retrace
void f_04A4_11C6(CpuState* cpu);  // releases sprites and songs
void f_04A4_11DF(CpuState* cpu);  // releases sprites
void f_04A4_125E(CpuState* cpu);  // releases songs
void f_04A4_12D6(CpuState* cpu);  // (page, sx, sy, dx, dy, w, h): rectangle copy
void f_0C6A_0006(CpuState* cpu);  // installs the keyboard handler
void f_0C6A_0110(CpuState* cpu);  // restores the old keyboard vector
void f_0C6A_0139(CpuState* cpu);  // keyboard interrupt handler
void f_0C6A_0903(CpuState* cpu);  // (scan): ASCII code or 0
void f_0C6A_0A35(CpuState* cpu);  // (x, y, buffer, max_len): text entry
void f_0D81_05DD(CpuState* cpu);  // printer-port pad poll
void f_0E0C_0008(CpuState* cpu);  // installs the game timer
void f_0E0C_0053(CpuState* cpu);  // removes the game timer
void f_0E0C_0090(CpuState* cpu);  // (frequency): speaker tone
void f_0E0C_014B(CpuState* cpu);  // speaker off
void f_0E0C_016A(CpuState* cpu);  // timer interrupt handler
void f_0E0C_0261(CpuState* cpu);  // (n): key-interruptible delay
void f_0E39_000C(CpuState* cpu);  // stage backdrop set-up: pages A800/AC00 and the layers
void f_0E39_090F(CpuState* cpu);  // per-frame motion of the backdrop layers
void f_0E39_0BF6(CpuState* cpu);  // puts back the stage-4 picture over the boss in page A800
void f_116B_0004(CpuState* cpu);  // start-up loading
void f_116B_05F9(CpuState* cpu);  // loads the flagged sprites
void f_116B_089D(CpuState* cpu);  // (x, y, colour, string): 8x8 text
void f_116B_091E(CpuState* cpu);  // (x, y, colour, string): 8x16 and Hangul text
void f_116B_0DE9(CpuState* cpu);  // (source, destination, count): RLE decoder

// ---- gameplay objects: player ship and weapons --------------------------------
void f_078E_0080(CpuState* cpu);  // fire A: pod shots, a bomb and a main-gun volley
void f_078E_054B(CpuState* cpu);  // fire B: a launch of the selected special weapon
void f_078E_0C81(CpuState* cpu);  // (slot): ends a special shot; a lit fire ball splits
void f_078E_0E6F(CpuState* cpu);  // flight and hits of the player's shots and special shots
void f_0D81_0002(CpuState* cpu);  // ship reset for a new game or a continue
void f_0D81_00CE(CpuState* cpu);  // ship per-frame update
void f_0D81_03E3(CpuState* cpu);  // life lost: respawn or game over
void f_0D81_0514(CpuState* cpu);  // ship destroyed
void f_0D81_0562(CpuState* cpu);  // ship hit: one shield point

// ---- music: song loader and sequencer ------------------------------------------
void f_030C_010B(CpuState* cpu);  // (far p): big-endian word
void f_030C_0154(CpuState* cpu);  // (far p): big-endian double word
void f_030C_01BE(CpuState* cpu);  // (count, far chunk): track read positions
void f_030C_0245(CpuState* cpu);  // variable-length quantity of the current track
void f_030C_030C(CpuState* cpu);  // (far song): parses a song
void f_030C_040C(CpuState* cpu);  // begins playback
void f_030C_0552(CpuState* cpu);  // (division, tempo): timer rate
void f_030C_05CB(CpuState* cpu);  // advance to the next event
void f_030C_0F95(CpuState* cpu);  // music tick
void f_030C_0FC8(CpuState* cpu);  // dispatch loop
void f_030C_16AA(CpuState* cpu);  // song loader

// ---- music driver and tick scheduler ----------------------------------------
void f_030C_0002(CpuState* cpu);  // installs the music scheduler once
void f_030C_002C(CpuState* cpu);  // starts song song_number; AX = 1, or 0 when not installed
void f_030C_00D5(CpuState* cpu);  // music shutdown
void f_030C_0475(CpuState* cpu);  // stops the song and silences the device
void f_030C_0537(CpuState* cpu);  // the scheduler's idle rate
void f_030C_141C(CpuState* cpu);  // music init: device handlers, scheduler
void f_1337_0021(CpuState* cpu);  // AX = divisor: PIT channel 0
void f_1337_0030(CpuState* cpu);  // (flag): interrupts off or on
void f_1337_0040(CpuState* cpu);  // (rate): scheduler rate
void f_1337_0064(CpuState* cpu);  // installs the music scheduler on int 8
void f_1337_00AC(CpuState* cpu);  // removes the music scheduler
void f_1337_00C4(CpuState* cpu);  // (count): arms the music countdown
void f_1337_00D3(CpuState* cpu);  // music scheduler's timer interrupt handler
// ---- music back-ends ---------------------------------------------------------
void f_030C_07C4(CpuState* cpu);  // (channel, note, velocity): AdLib note on/off
void f_030C_0835(CpuState* cpu);  // (channel, note, velocity): speaker note
void f_030C_0A02(CpuState* cpu);  // (status): AdLib channel event
void f_030C_0BD9(CpuState* cpu);  // (status): speaker channel event
void f_030C_0CBE(CpuState* cpu);  // (sub-type, far payload): FM command
void f_030C_0D5D(CpuState* cpu);  // (status): meta event
void f_030C_0F69(CpuState* cpu);  // (status): system exclusive

// ---- sound: cues, voice clips and the CT-VOICE call library -------------------
void f_030C_1511(CpuState* cpu);  // (cue): sound cue 0, 1 or 2 on music_device
void f_113E_0002(CpuState* cpu);  // voice start-up
void f_113E_0056(CpuState* cpu);  // voice driver shutdown
void f_113E_007B(CpuState* cpu);  // (n): plays effect clip n of the effects block
void f_113E_010D(CpuState* cpu);  // plays the clip at the start of work_buffer
void f_113E_0178(CpuState* cpu);  // (n): loads clip n, or the effects block for n >= 8
void f_159E_03A5(CpuState* cpu);  // CT-VOICE initialisation (functions 1, 2, 3, 5)
void f_159E_03DF(CpuState* cpu);  // (on): speaker on or off
void f_159E_03EF(CpuState* cpu);  // (far status word): its address to the driver
void f_159E_0403(CpuState* cpu);  // stops voice output
void f_159E_040C(CpuState* cpu);  // terminates the driver
void f_159E_0415(CpuState* cpu);  // (far buffer, length lo, length hi, rate): voice input
void f_159E_0432(CpuState* cpu);  // (far data blocks): voice output
void f_159E_0446(CpuState* cpu);  // pauses output
void f_159E_044F(CpuState* cpu);  // continues output
void f_159E_0458(CpuState* cpu);  // (mode): breaks the output loop

// ---- MIDI synthesiser and MPU-401 -------------------------------------------------
void f_030C_10F3(CpuState* cpu);  // (status): channel event to the synthesiser
void f_030C_11B8(CpuState* cpu);  // (status): meta event
void f_030C_1388(CpuState* cpu);  // (status): system exclusive
void f_030C_18E6(CpuState* cpu);  // (bytes far, count): Roland DT1 message
void f_1129_0000(CpuState* cpu);  // MPU-401 reset; AX = 1
void f_1129_0037(CpuState* cpu);  // (command): MPU-401 command and acknowledge
void f_1129_00CF(CpuState* cpu);  // (byte): one byte to the MPU-401
void f_1129_0116(CpuState* cpu);  // reads a byte from the MPU-401

// ---- FM driver: voices, timbres and volume --------------------------------
void f_1265_022C(CpuState* cpu);  // (voice, far timbre): instrument of a voice
void f_1265_02FF(CpuState* cpu);  // (voice, volume): voice volume
void f_1265_0400(CpuState* cpu);  // (voice, note): note on
void f_1265_04DF(CpuState* cpu);  // (voice): note off
void f_1265_0568(CpuState* cpu);  // default instruments of every slot
void f_1265_065A(CpuState* cpu);  // (slot, index, value): one slot parameter
void f_1265_0696(CpuState* cpu);  // (slot, far words, wave): loads a slot
void f_1265_0702(CpuState* cpu);  // (slot, far bytes, wave): loads a slot from bytes
void f_1265_0752(CpuState* cpu);  // (slot, index): the register of one parameter
void f_1265_07FD(CpuState* cpu);  // (slot): every register of a slot
void f_1265_0852(CpuState* cpu);  // (slot): register 40h
void f_1265_0972(CpuState* cpu);  // (slot): register C0h of its channel
void f_1265_09E4(CpuState* cpu);  // (slot): register 60h
void f_1265_0A3C(CpuState* cpu);  // (slot): register 80h
void f_1265_0A94(CpuState* cpu);  // (slot): register 20h
void f_1265_0BCD(CpuState* cpu);  // (slot): register E0h

// ---- FM driver: register access, detection, reset and pitch ------------------
void f_1255_0002(CpuState* cpu);  // (register, value): one OPL register write
void f_1258_000E(CpuState* cpu);  // (channel, note, bend, key): F-number and block, AX = B0 value
void f_1265_000E(CpuState* cpu);  // (port): detection and reset, AX = 1 when found
void f_1265_0038(CpuState* cpu);  // full reset of chip and driver
void f_1265_00EE(CpuState* cpu);  // (on): percussive mode
void f_1265_016B(CpuState* cpu);  // (on): wave-select enable
void f_1265_01C7(CpuState* cpu);  // (range): pitch-bend range 1..12
void f_1265_01F7(CpuState* cpu);  // (am, vib, note_sel): depths and note-select
void f_1265_03A3(CpuState* cpu);  // (voice, bend): pitch bend
void f_1265_093F(CpuState* cpu);  // register 08 from note_select
void f_1265_0B5E(CpuState* cpu);  // register BD from the state
void f_1265_0C1B(CpuState* cpu);  // (channel): retune
void f_1265_0C5A(CpuState* cpu);  // detection by timer 1, AX = 1 when found

// ---- game flow: stage start and frame renderer----------------------------------------------
void f_0000_27FF(CpuState* cpu);  // prepares the stage of stage_index
void f_0000_2ABF(CpuState* cpu);  // marks the stage's sprite set in sprite_needed
void f_0000_1D38(CpuState* cpu);  // draws the objects and the head-up display of a frame

// ---- game flow: the game loop ----------------------------------------------------------------
void f_0000_1604(CpuState* cpu);  // plays one game, a pass per frame, until it is over or left

// ---- presentation: fades, pictures, typed text, dissolve, stars, cut scenes ---
void f_0FD8_0C1B(CpuState* cpu);  // fade-out step
void f_0FD8_0C4E(CpuState* cpu);  // fade-in step
void f_0EFF_0C27(CpuState* cpu);  // (x, y, sprite): picture through page A800 with both fade steps
void f_0FD8_0960(CpuState* cpu);  // (x, y, colour, far text): typewriter text, AL = 1 abort
void f_0FD8_0ACA(CpuState* cpu);  // (x, y, sprite): dissolve over 19 frames
void f_0EFF_0CA2(CpuState* cpu);  // one step of the 30 stars
void f_0FD8_0C75(CpuState* cpu);  // (sprite, far text): one story scene, AL = 1 abort
void f_05FC_15E2(CpuState* cpu);  // cut scene after stage index 3
void f_05FC_1691(CpuState* cpu);  // cut scene after stage index 4

// ---- game flow: options screen -------------------------------------------------
void f_0000_0367(CpuState* cpu);  // options screen (screen_state 1)

// ---- game flow: title menu -----------------------------------------------------
void f_0000_0E9D(CpuState* cpu);  // title menu (screen_state 3); screen_state = next screen

// ---- game flow: high-score screen ----------------------------------------------
void f_0000_119F(CpuState* cpu);  // high-score screen (screen_state 4)

// ---- gameplay objects: the boss -------------------------------------------------
void f_05FC_000A(CpuState* cpu);  // boss start for stage_index
void f_05FC_025C(CpuState* cpu);  // boss update, one frame: move, phases, ram
void f_05FC_0F08(CpuState* cpu);  // boss destruction, one frame
void f_05FC_156C(CpuState* cpu);  // boss hit: score, flash, destruction at hp <= 0

// ---- gameplay objects: tables, hit test, compass, explosions, items --------
void f_0000_2BB0(CpuState* cpu);  // (a, b, xa, ya, xb, yb, precise): sprite hit test
void f_05FC_1360(CpuState* cpu);  // explosion update
void f_05FC_141F(CpuState* cpu);  // frees every explosion
void f_05FC_1451(CpuState* cpu);  // lowest free explosion slot or 200
void f_05FC_1492(CpuState* cpu);  // (x, y, sprite): explosion spawn
void f_078E_0008(CpuState* cpu);  // frees every bullet and shot
void f_078E_0B73(CpuState* cpu);  // free main-gun shot slots
void f_078E_0BFA(CpuState* cpu);  // free special-shot slots
void f_078E_2592(CpuState* cpu);  // free enemy-bullet slots
void f_078E_2C6C(CpuState* cpu);  // (dir, vx, vy): vector of a direction
void f_078E_2DE9(CpuState* cpu);  // (dx, dy): direction of a vector
void f_0A90_000A(CpuState* cpu);  // frees every enemy
void f_0A90_1B4E(CpuState* cpu);  // free enemy slots
void f_0D24_0006(CpuState* cpu);  // frees every item
void f_0D24_0037(CpuState* cpu);  // (e): item drop of enemy e
void f_0D24_01D2(CpuState* cpu);  // lowest free item slot or 200
void f_0D24_0218(CpuState* cpu);  // item update

// ---- enemies: update, damage and destruction -----------------------------------
void f_0A90_003C(CpuState* cpu);  // enemy update
void f_0A90_1BD5(CpuState* cpu);  // (e): end of enemy e's explosion: item drop, large explosion or free
void f_0A90_1C6A(CpuState* cpu);  // (e): one hit point off enemy e, scored
void f_0A90_1CD6(CpuState* cpu);  // (e): destroys enemy e

// ---- gameplay objects: enemy spawn ----------------------------------------------
void f_0A90_11DC(CpuState* cpu);  // (type, param, pattern): enemy spawn

// ---- opening sequence -----------------------------------------------------------
void f_0FD8_000E(CpuState* cpu);  // the opening: title pictures, story texts, final animation
// ---- presentation: the ending -----------------------------------------------
void f_0EFF_000A(CpuState* cpu);  // ending sequence and staff roll
// ---- gameplay objects: enemy bullets ----------------------------------------
void f_078E_2B20(CpuState* cpu);  // (dir, hp, kind, sprite, x, y, speed): one enemy bullet
void f_078E_21A2(CpuState* cpu);  // (i): bullet pattern of enemy i by its fire code
void f_078E_2AE4(CpuState* cpu);  // (i): removes enemy bullet i
void f_078E_2619(CpuState* cpu);  // flight and hits of the enemy bullets

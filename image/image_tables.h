// The data tables of the built-in image, one per module of the DOS program.
#pragma once
#include <vector>

#include "image/builtin_image.h"

extern const std::vector<ImageDatum> image_table_game_data;
extern const std::vector<ImageDatum> image_table_segment_words;
extern const std::vector<ImageDatum> image_table_services;
extern const std::vector<ImageDatum> image_table_keyboard;
extern const std::vector<ImageDatum> image_table_background;
extern const std::vector<ImageDatum> image_table_songs;
extern const std::vector<ImageDatum> image_table_music_driver;
extern const std::vector<ImageDatum> image_table_music_backends;
extern const std::vector<ImageDatum> image_table_sound;
extern const std::vector<ImageDatum> image_table_game_flow;
extern const std::vector<ImageDatum> image_table_game_loop;
extern const std::vector<ImageDatum> image_table_fm_pitch;
extern const std::vector<ImageDatum> image_table_fm_voices;
extern const std::vector<ImageDatum> image_table_flow_main;
extern const std::vector<ImageDatum> image_table_options;
extern const std::vector<ImageDatum> image_table_opening;
extern const std::vector<ImageDatum> image_table_ending;
extern const std::vector<ImageDatum> image_table_enemy_patterns;
// Values that we stand in for: texts and choices that are not ours to
// know, kept in one place with their specified lengths and positions.
extern const std::vector<ImageDatum> image_table_standins;

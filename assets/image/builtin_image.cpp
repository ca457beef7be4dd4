/*
 * Assembles the program's initial data image from separate tables of bytes, each datum carrying
 * its own offset. The first call for the image builds it in a static buffer, and later calls give
 * the same buffer.
 */
#include "assets/image/builtin_image.h"

#include <cstring>

#include "assets/image/image_tables.h"

const std::vector<ImageTable>& builtin_image_tables() {
    static const std::vector<ImageTable> tables = {
        {"module segment words", &image_table_segment_words, true},
        {"game data", &image_table_game_data},
        {"game services", &image_table_services},
        {"keyboard", &image_table_keyboard},
        {"stage background", &image_table_background},
        {"song loader", &image_table_songs},
        {"music driver", &image_table_music_driver},
        {"music back-ends", &image_table_music_backends},
        {"sound", &image_table_sound},
        {"game flow", &image_table_game_flow},
        {"game loop", &image_table_game_loop},
        {"FM pitch", &image_table_fm_pitch},
        {"FM voices", &image_table_fm_voices},
        {"program main and logo screen", &image_table_flow_main},
        {"options screen", &image_table_options},
        {"opening", &image_table_opening},
        {"ending", &image_table_ending},
        {"enemy movement patterns", &image_table_enemy_patterns},
        {"stand-ins", &image_table_standins},
    };
    return tables;
}

// Must first be called after the tables, which are globals of other files, have been constructed:
// whatever they hold then stays in the image for good.
const uint8_t* builtin_image() {
    static uint8_t image[BUILTIN_IMAGE_BYTES];
    static bool built = false;
    if (!built) {
        std::memset(image, 0, sizeof image);
        // Tables are copied in list order, so where two overlap the later one wins. A datum that
        // would end past the buffer is left out whole, while one ending exactly at its end is
        // copied.
        for (const ImageTable& t : builtin_image_tables())
            for (const ImageDatum& d : *t.data)
                if (d.offset + d.bytes.size() <= BUILTIN_IMAGE_BYTES)
                    std::memcpy(image + d.offset, d.bytes.data(), d.bytes.size());
        built = true;
    }
    return image;
}

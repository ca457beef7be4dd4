/*
 * Builds the program's starting memory by copying every module's data into one static buffer. The
 * table list fixes the copying order, assemble_image() fills the buffer and collects what does not
 * fit, and builtin_image() runs this once and then returns the same buffer. The tables are global
 * vectors, so the first call must come after static initialisation has filled them.
 */
#include "image/builtin_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/image_tables.h"

const std::vector<ImageTable>& builtin_image_tables() {
    // The segment words must stay first: assemble_image() goes by position, not by the underlay
    // flag, and later data overwrite them.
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

std::vector<const ImageDatum*> assemble_image(const std::vector<ImageTable>& tables, uint8_t* image) {
    std::vector<const ImageDatum*> misfits;
    std::memset(image, 0, BUILTIN_IMAGE_BYTES);
    for (const ImageTable& t : tables)
        for (const ImageDatum& d : *t.data) {
            // Testing the offset first keeps the subtraction from wrapping. At offset 118635 five
            // bytes still fit, while six make a misfit.
            if (d.offset > BUILTIN_IMAGE_BYTES || d.bytes.size() > BUILTIN_IMAGE_BYTES - d.offset) {
                // The result points into the caller's tables, which must outlive it unchanged.
                misfits.push_back(&d);
                continue;
            }
            std::memcpy(image + d.offset, d.bytes.data(), d.bytes.size());
        }
    return misfits;
}

const uint8_t* builtin_image() {
    static uint8_t image[BUILTIN_IMAGE_BYTES];
    static bool built = false;
    if (!built) {
        // A datum with a wrong offset is a fault of the tables: stop at the
        // first use of the image rather than run without it.
        const std::vector<const ImageDatum*> misfits = assemble_image(builtin_image_tables(), image);
        // All misfits are printed before the abort, so one run shows every wrong entry.
        for (const ImageDatum* d : misfits)
            std::fprintf(stderr, "built-in image: %s (%zu bytes at %05X) runs past the end\n", d->name, d->bytes.size(),
                         unsigned(d->offset));
        if (!misfits.empty()) std::abort();
        built = true;
    }
    return image;
}

// Initial data of the FM driver's pitch layer: the F-numbers of one octave
// in sixteenths of a semitone, and the octave and semitone of each of the
// driver's 96 notes.
#include "image/image_tables.h"

namespace {

using namespace image;

// One row of fnum_table: a non-negative entry is the F-number for block
// (octave - 1), a negative one (F-number - 1024) for block (octave).
ImageDatum fnum_row(int semitone, const char* name, std::initializer_list<int16_t> entries) {
    ImageDatum d{DGROUP + 0x0BC4 + 32 * uint32_t(semitone), name, {}};
    for (int16_t e : entries) {
        d.bytes.push_back(uint8_t(e));
        d.bytes.push_back(uint8_t(uint16_t(e) >> 8));
    }
    return d;
}

// note / 12 (octave) or note % 12 (semitone) for notes 0..95.
ImageDatum note_split(uint32_t offset, const char* name, bool octave) {
    ImageDatum d{offset, name, {}};
    for (int n = 0; n < 96; ++n) d.bytes.push_back(uint8_t(octave ? n / 12 : n % 12));
    return d;
}

}  // namespace

const std::vector<ImageDatum> image_table_fm_pitch = {
    fnum_row(0, "fnum_table[C]", {690, 692, 695, 697, 700, 702, 705, 707, 710, 713, 715, 718, 720, 723, 726, 728}),
    fnum_row(1, "fnum_table[C#]", {731, 733, 736, 739, 741, 744, 747, 749, 752, 755, 758, 760, 763, 766, 769, 771}),
    fnum_row(2, "fnum_table[D]", {774, 777, 780, 783, 785, 788, 791, 794, 797, 800, 803, 806, 809, 811, 814, 817}),
    fnum_row(3, "fnum_table[D#]", {820, 823, 826, 829, 832, 835, 838, 841, 844, 847, 850, 854, 857, 860, 863, 866}),
    fnum_row(4, "fnum_table[E]", {869, 872, 875, 879, 882, 885, 888, 891, 895, 898, 901, 904, 908, 911, 914, 917}),
    fnum_row(5, "fnum_table[F]", {921, 924, 927, 931, 934, 937, 941, 944, 948, 951, 955, 958, 961, 965, 968, 972}),
    fnum_row(6, "fnum_table[F#]",
             {975, 979, 983, 986, 990, 993, 997, 1000, 1004, 1008, 1011, 1015, 1019, 1022, -511, -509}),
    fnum_row(7, "fnum_table[G]",
             {-507, -505, -504, -502, -500, -498, -496, -494, -492, -490, -488, -486, -484, -482, -480, -479}),
    fnum_row(8, "fnum_table[G#]",
             {-477, -475, -473, -471, -469, -467, -465, -463, -460, -458, -456, -454, -452, -450, -448, -446}),
    fnum_row(9, "fnum_table[A]",
             {-444, -442, -440, -438, -436, -433, -431, -429, -427, -425, -423, -420, -418, -416, -414, -412}),
    fnum_row(10, "fnum_table[A#]",
             {-409, -407, -405, -403, -401, -398, -396, -394, -391, -389, -387, -385, -382, -380, -378, -375}),
    fnum_row(11, "fnum_table[B]",
             {-373, -371, -368, -366, -363, -361, -359, -356, -354, -351, -349, -347, -344, -342, -339, -337}),
    note_split(DGROUP + 0x0D44, "note_octave", true),
    note_split(DGROUP + 0x0DA4, "note_semitone", false),
};

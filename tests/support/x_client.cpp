/*
 * Asks the X server questions through XCB and makes windows, pictures and key presses of the
 * replies. Replies are waited for in answer(), which also drains the event queue through
 * take_events() and sets failure_ when the connection breaks or the deadline passes; from then on
 * the other methods send nothing more. A focus query often serves as a barrier, since the server
 * handles one connection's requests in order. window_titled() joins windows(), picture() and
 * focus() into one polled condition.
 */
#include "support/x_client.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/processes.h"

namespace {

template <typename T>
using Answer = std::unique_ptr<T, decltype(&std::free)>;

// T has to be the reply type of the request asked: the cast from void* checks nothing. A null
// reply gives an empty Answer.
template <typename T>
Answer<T> take(void* reply) {
    return Answer<T>(static_cast<T*>(reply), &std::free);
}

// The value of a text property, whatever its type (STRING, UTF8_STRING).
std::string property_text(const xcb_get_property_reply_t* p) {
    // A property that is not set comes back with format 0, so it reads as "" just like a missing
    // reply.
    if (!p || p->format != 8) return "";
    return std::string(static_cast<const char*>(xcb_get_property_value(p)), size_t(xcb_get_property_value_length(p)));
}

// The right shift and the scale to 8 bits of a colour mask.
struct Channel {
    int shift = 0;
    uint32_t max = 0;
    // For the mask 0xf800 the loop shifts 11 times and leaves max at 31. A mask of 0 ends it at
    // once, with max 0.
    explicit Channel(uint32_t mask) {
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        max = mask;
    }
    // A 5-bit value of 16 becomes 16 * 255 / 31 = 131. The test of max keeps a zero mask from
    // dividing by zero.
    char of(uint32_t pixel) const { return char(max ? ((pixel >> shift) & max) * 255 / max : 0); }
};

}  // namespace

std::string WindowPicture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return "";
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    // Through uint8_t, because char may be signed: 204 would print as -52.
    return std::to_string(uint8_t(rgb[i])) + "," + std::to_string(uint8_t(rgb[i + 1])) + "," +
           std::to_string(uint8_t(rgb[i + 2]));
}

XClient::XClient(const std::string& display) : display_(display) {
    int screen = 0;
    c_ = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(c_)) {
        failure_ = "no connection to the X server on " + display;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // Goes on to the screen that the display name chose: for ":5.1" xcb_connect sets `screen` to
    // 1, one step from the first.
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    const char name[] = "_NET_WM_NAME";
    const auto atom =
        take<xcb_intern_atom_reply_t>(answer(xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name).sequence));
    if (atom) net_wm_name_ = atom->atom;
}

// Right after a failed connect too: xcb_connect never returns null, and its error object wants
// xcb_disconnect as well.
XClient::~XClient() { xcb_disconnect(c_); }

void* XClient::answer(unsigned sequence) {
    if (!failure_.empty()) {
        // The request was already made when the caller took its sequence number, so XCB is told to
        // drop the reply instead of keeping it.
        xcb_discard_reply(c_, sequence);
        return nullptr;
    }
    // Without the flush the request could sit in XCB's output buffer until the deadline.
    xcb_flush(c_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(HANG_S);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // True once the request is settled, by a reply or by an error. An error leaves reply null
        // and failure_ empty: the caller sees one question fail, and later ones are still asked.
        if (xcb_poll_for_reply(c_, sequence, &reply, &error)) {
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(c_)) {
            failure_ = "the connection to the X server on " + display_ + " broke";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= end) {
            failure_ = "the X server on " + display_ + " did not answer within " + std::to_string(int(HANG_S)) + " s";
            xcb_discard_reply(c_, sequence);
            return nullptr;
        }
        // A short poll: what XCB has already read from the socket is not
        // seen by poll.
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        poll(&p, 1, 100);
        take_events();
    }
}

void XClient::take_events() {
    // The errors of requests that have no answer come here too, and go.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        // The top bit marks events sent by another client with SendEvent; masked off, they count
        // like the server's own. Errors have type 0 and fall to the default.
        switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (c->parent == root_) top_level_.push_back({TopLevelEvent::CREATED, c->window, c->width, c->height});
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            // `event` is the window on which the notice was selected, here the root; the event
            // carries no size, so w and h stay 0.
            if (m->event == root_) top_level_.push_back({TopLevelEvent::MAPPED, m->window});
            break;
        }
        default: break;
        }
        std::free(e);
    }
}

void XClient::watch_top_level() {
    if (!failure_.empty()) return;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // In force once the server has answered a later question.
    std::free(answer(xcb_get_input_focus(c_).sequence));
    top_level_.clear();
}

std::vector<TopLevelEvent> XClient::top_level_events() {
    if (failure_.empty()) {
        // Every event sent before the answer has been read with it.
        std::free(answer(xcb_get_input_focus(c_).sequence));
        take_events();
    }
    // The whole list since watch_top_level, not emptied here: a second call returns the earlier
    // events again.
    return top_level_;
}

bool XClient::type(const std::vector<Key>& keys) {
    if (!failure_.empty()) return false;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t first = setup->min_keycode;
    const auto map = take<xcb_get_keyboard_mapping_reply_t>(
        answer(xcb_get_keyboard_mapping(c_, first, uint8_t(setup->max_keycode - first + 1)).sequence));
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    // `codes` counts the keysyms of the whole table, per_code for each keycode, not the keycodes.
    const int per_code = map->keysyms_per_keycode, codes = xcb_get_keyboard_mapping_keysyms_length(map.get());
    std::vector<xcb_keycode_t> keycodes;
    // All keys are looked up before the first is sent, so an unknown keysym leaves no half-typed
    // sequence. It does set failure_, which stops this connection's later questions too.
    for (const Key& k : keys) {
        int at = 0;
        while (at < codes && syms[at] != k.keysym) ++at;
        if (at == codes) {
            failure_ = "the X server on " + display_ + " has no key for keysym " + std::to_string(k.keysym);
            return false;
        }
        // With first 8 and 7 keysyms per keycode, index 745 lies in row 106 and gives keycode 114.
        // The column is dropped, so a keysym from a shifted column needs its Shift as a Key of its
        // own.
        keycodes.push_back(xcb_keycode_t(first + at / per_code));
    }
    for (size_t i = 0; i < keys.size(); ++i)
        xcb_test_fake_input(c_, keys[i].down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycodes[i], keys[i].after_ms, XCB_NONE,
                            0, 0, 0);
    // Answered once the server has taken every key before it.
    std::free(answer(xcb_get_input_focus(c_).sequence));
    return failure_.empty();
}

// Lets go of the replies from index `from` on that nobody will collect; XCB would otherwise hold
// them until the connection closes.
void XClient::forget(const std::vector<unsigned>& sequences, size_t from) {
    for (size_t i = from; i < sequences.size(); ++i) xcb_discard_reply(c_, sequences[i]);
}

std::vector<uint32_t> XClient::windows(const std::string& title) {
    std::vector<uint32_t> found;
    if (!failure_.empty()) return found;
    const auto tree = take<xcb_query_tree_reply_t>(answer(xcb_query_tree(c_, root_).sequence));
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    // All questions first, then the answers: one round trip. Children come
    // bottom first.
    std::vector<unsigned> asked;
    for (int i = n - 1; i >= 0; --i) {
        asked.push_back(xcb_get_window_attributes(c_, children[i]).sequence);
        // The length counts units of four bytes, so up to 4096 bytes of a title are read.
        asked.push_back(
            xcb_get_property(c_, 0, children[i], net_wm_name_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024).sequence);
        asked.push_back(
            xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024).sequence);
    }
    // Must walk the children in the order of the loop above: the topmost has answers 0 to 2, the
    // next 3 to 5.
    for (int i = n - 1, k = 0; i >= 0; --i, k += 3) {
        const auto attributes = take<xcb_get_window_attributes_reply_t>(answer(asked[size_t(k)]));
        const auto net_name = take<xcb_get_property_reply_t>(answer(asked[size_t(k) + 1]));
        const auto name = take<xcb_get_property_reply_t>(answer(asked[size_t(k) + 2]));
        if (!failure_.empty()) {
            // The three of this window went through answer(), which discards what it gives up on;
            // only those after them are left.
            forget(asked, size_t(k) + 3);
            return {};
        }
        // A window destroyed since the tree was read has null attributes and is passed over.
        // Either of the two names may match.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            (property_text(net_name.get()) == title || property_text(name.get()) == title))
            found.push_back(children[i]);
    }
    return found;
}

bool XClient::focus(uint32_t window) {
    if (!failure_.empty()) return false;
    // An error (the window is gone, or not viewable) comes as an event and
    // is dropped; the focus that the server reports tells.
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    const auto now = take<xcb_get_input_focus_reply_t>(answer(xcb_get_input_focus(c_).sequence));
    return now && now->focus == window;
}

WindowPicture XClient::picture(uint32_t window) {
    WindowPicture pic;
    if (!failure_.empty()) return pic;
    const unsigned asked_geometry = xcb_get_geometry(c_, window).sequence;
    // GetImage needs the size. If the window shrinks or goes away before the next request, the
    // server answers that one with an error and the picture stays empty.
    const auto geometry = take<xcb_get_geometry_reply_t>(answer(asked_geometry));
    if (!geometry) return pic;
    const auto image = take<xcb_get_image_reply_t>(answer(
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u).sequence));
    if (!image) return pic;
    // The layout of the pixels: bits per pixel and the row's padding from
    // the server's formats, the colours' masks from the window's visual.
    const xcb_setup_t* setup = xcb_get_setup(c_);
    int bits = 0, pad = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == image->depth) {
            bits = f.data->bits_per_pixel;
            pad = f.data->scanline_pad;
        }
    const xcb_visualtype_t* visual = nullptr;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !visual; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !visual; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == image->visual) {
                    visual = v.data;
                    break;
                }
    // Also catches a depth without a format, where bits is still 0, and a pad of 0, by which the
    // next lines would divide. What passes is 8, 16, 24 or 32 bits.
    if (!visual || bits % 8 != 0 || bits < 8 || bits > 32 || pad == 0) return pic;
    const int bytes = bits / 8, w = geometry->width, h = geometry->height;
    // Rounds each row up to whole pad units: 5 pixels of 24 bits are 120 bits, with a pad of 32
    // that makes 128, so 16 bytes.
    const size_t stride = (size_t(w) * size_t(bits) + size_t(pad) - 1) / size_t(pad) * size_t(pad) / 8;
    const uint8_t* data = xcb_get_image_data(image.get());
    if (size_t(xcb_get_image_data_length(image.get())) < stride * size_t(h)) return pic;
    const bool lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    // Filled in only after the last check, so that each early return above gives an empty picture
    // of size 0 by 0.
    pic.w = w;
    pic.h = h;
    pic.rgb.resize(size_t(w) * size_t(h) * 3);
    char* out = pic.rgb.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = data + size_t(y) * stride + size_t(x) * size_t(bytes);
            uint32_t pixel = 0;
            // Puts the bytes together by the server's order, not the test's: CC 88 00 00, least
            // significant first, gives 0x000088cc, which masks of 8 bits each for red, green and
            // blue split into 0, 136, 204.
            for (int b = 0; b < bytes; ++b) pixel |= uint32_t(p[lsb_first ? b : bytes - 1 - b]) << (8 * b);
            *out++ = red.of(pixel);
            *out++ = green.of(pixel);
            *out++ = blue.of(pixel);
        }
    return pic;
}

uint32_t XClient::window_titled(const std::string& title, const Showing& showing, double seconds) {
    uint32_t found = 0;
    const testing::AssertionResult came =
        wait_until("a window titled \"" + title + "\" on " + display_ +
                       (showing.holds ? " showing " + showing.what : "") + " with the input focus",
                   seconds, [&] {
                       for (uint32_t w : windows(title)) {
                           // Looked at before the focus is asked for, so a window not yet drawn is
                           // not given it. One that has gone yields an empty picture.
                           if (showing.holds && !showing.holds(picture(w))) continue;
                           if (focus(w)) found = w;
                           if (found) break;
                       }
                       // A broken connection ends the wait too, since no later poll could find
                       // anything.
                       return found != 0 || !failure_.empty();
                   });
    // Comes first because wait_until reports success when failure_ ended it.
    if (!failure_.empty())
        ADD_FAILURE() << "looking for a window titled \"" << title << "\": " << failure_;
    else if (!came)
        ADD_FAILURE() << came.message();
    return found;
}

const std::string LAUNCHER_TITLE = "Vak Tolbrin (1992) - Mission Control & Recomp Launcher";
// The frame's point (8, 6), doubled, covers x 16 to 17 and y 12 to 13; this reads the last of
// those four pixels. An empty picture gives "" and does not match.
const Showing LAUNCHER_DRAWN = {"the launcher's frame",
                                [](const WindowPicture& p) { return p.at(17, 13) == "0,136,204"; }};

bool send_key(const std::string& display, const std::string& key) {
    return run_process({"xdotool", "key", key}, "/", {{"DISPLAY", display}}) == 0;
}

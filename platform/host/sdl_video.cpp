// The window: the VGA's picture at every retrace, scaled by a whole number
// and stretched to 4:3 as a monitor shows it; the host keyboard as the PC's
// keys; the host mouse for the mouse driver; the first game controller on
// the game port. Alt+Enter toggles fullscreen. While a program uses the
// mouse the window holds the host pointer and the two pointers go together;
// Ctrl+F10 lets it go (a click in the window takes it again). Closing the
// window ends the program (exit 0).
//
// Program work is paced like a 1995 PC (--speed, PacedClock in host.h).
#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/devices/game_port.h"
#include "platform/services/vfx1_driver.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/mouse.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/host/host.h"
#include "platform/host/key_names.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"
#include "platform/services/mouse_driver.h"

// Last: the X library's names (None, Status, ...) are macros.
#include <SDL_syswm.h>
#include <X11/extensions/XShm.h>

namespace pc {
namespace {

constexpr auto kMinPresentGap = std::chrono::milliseconds(8);

constexpr char kNoDisplay[] =
    "no display to open a window on (DISPLAY is not set); set DISPLAY, or run with --headless";
constexpr char kNoVisibleDisplay[] =
    "no display to open a window on (none answers at DISPLAY); set DISPLAY, or run with --headless";

// SDL quietly falls back to a driver that shows nothing when there is no
// display; a run in a window on it would show no word and never end.
bool display_reachable() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && asked[0]) return true;
  auto set = [](const char* v) { const char* x = std::getenv(v); return x && x[0]; };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The video drivers of the displays the environment names, in the order
// tried ("" for SDL's own choice when SDL_VIDEODRIVER picks one). Left to
// itself SDL would try every driver it has, and one whose display is not
// there prints a line of its own before ours.
std::vector<std::string> named_drivers() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && asked[0]) return {""};
  auto set = [](const char* v) { const char* x = std::getenv(v); return x && x[0]; };
  std::vector<std::string> drivers;
  if (set("DISPLAY")) drivers.push_back("x11");
  if (set("WAYLAND_DISPLAY")) drivers.push_back("wayland");
  return drivers;
}

bool invisible_driver(const char* driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && asked[0]) return false;
  return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// Xlib ends the process from inside an event poll when the X server goes
// away, after clean-up that can hang; say it once and end as a platform
// failure instead. The handler must not return.
int display_lost(void*) {
  static const char msg[] = "the display went away (X server connection lost); the program ends\n";
  ssize_t ignored = ::write(2, msg, sizeof msg - 1);
  (void)ignored;
  ::_exit(exit_code::kPlatformError);
}

// The X library SDL loaded to show its windows through X, or null; not
// linked here, so looked up in the process.
void* sdl_x11_library() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return nullptr;
  return dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
}

template <class Fn>
bool find_symbol(void* library, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

// The display and the X window SDL shows `window` in.
bool x11_window_of(SDL_Window* window, Display*& display, Window& x_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  x_window = info.info.x11.window;
  return true;
}

void watch_for_lost_display() {
  void* x11 = sdl_x11_library();
  if (!x11) return;
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"))) set(display_lost);
}

// Parts of a picture sent to the X server without waiting for it. SDL ends
// every update of a window surface with a round trip to the server (XSync):
// a sleep and a wake of the program's thread for each picture, as many as
// the waiting itself costs. Here the changed parts go to the server and the
// request is flushed; what the server does with them the program need not
// wait for. Where the server shares memory with us (MIT-SHM, a display on
// this host) the parts are drawn into a segment it reads from (SDL's
// surface is then drawn only for SDL's own updates of the whole window), so
// a request carries no pixels and never fills the connection (a full
// socket would hold the thread until the server read it, several times a
// picture); elsewhere the pixels go in the requests. Only where the server
// takes the surface's bytes as they are: 32 bits a pixel of depth 24, red
// over green over blue, in the host's byte order.
class X11Put {
 public:
  ~X11Put() { close(); }

  // True when `surface` (the window's) can be put so; false leaves SDL's own
  // update to do it.
  bool ready(SDL_Window* window, SDL_Surface* surface) {
    if (surface == surface_) return image_ != nullptr;
    close();
    surface_ = surface;
    if (!look_up() || !x11_window_of(window, display_, window_)) return false;
    XWindowAttributes a;
    if (!get_attributes_(display_, window_, &a) || a.depth != 24 || !a.visual || a.visual->red_mask != 0xFF0000 ||
        a.visual->green_mask != 0xFF00 || a.visual->blue_mask != 0xFF)
      return false;
    const uint16_t one = 1;
    const bool little = *reinterpret_cast<const uint8_t*>(&one) == 1;
    if (ImageByteOrder(display_) != (little ? LSBFirst : MSBFirst)) return false;
    gc_ = create_gc_(display_, window_, 0, nullptr);
    if (!gc_) return false;
    if (!open_shared(a.visual, surface)) {
      image_ = create_image_(display_, a.visual, 24, ZPixmap, 0, static_cast<char*>(surface->pixels),
                             unsigned(surface->w), unsigned(surface->h), 32, surface->pitch);
      if (image_ && image_->bits_per_pixel != 32) close();
    }
    if (tracing(kTraceHost) && image_)
      trace_line("window pictures %s", shared_ ? "through shared memory" : "in the requests");
    return image_ != nullptr;
  }

  // Where the server reads the parts from when it shares memory with us
  // (laid out as the surface, rows of `shared_pitch()` bytes): a picture
  // drawn there needs no copy. Null where the parts go from the surface.
  uint8_t* shared_pixels() const { return shared_ ? reinterpret_cast<uint8_t*>(image_->data) : nullptr; }
  int shared_pitch() const { return shared_ ? image_->bytes_per_line : 0; }

  // Puts the parts of the window: from the surface, or with `in_segment`
  // from the shared memory they were drawn into.
  void put(const std::vector<SDL_Rect>& parts, bool in_segment) {
    if (shared_) {
      // The server may still be reading the last picture's parts: a part of
      // it may then show this picture's pixels a request early, and this
      // request puts them again, so what stays on the screen is the picture
      // last put. Waiting for it would cost a wake a picture (its completion
      // event wakes the thread wherever it sleeps on the connection).
      const auto* from = static_cast<const uint8_t*>(surface_->pixels);
      if (!in_segment)
        for (const SDL_Rect& r : parts)
          for (int y = r.y; y < r.y + r.h; ++y)
            std::memcpy(image_->data + size_t(y) * image_->bytes_per_line + size_t(r.x) * 4,
                        from + size_t(y) * surface_->pitch + size_t(r.x) * 4, size_t(r.w) * 4);
      for (const SDL_Rect& r : parts)
        shm_put_image_(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h), False);
    } else {
      for (const SDL_Rect& r : parts)
        put_image_(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h));
    }
    flush_(display_);
  }

  void close() {
    if (shared_) {
      sync_(display_, False);  // the server done with the segment
      shm_detach_(display_, &segment_);
      flush_(display_);
      shmdt(segment_.shmaddr);
      image_->data = nullptr;
      shared_ = false;
    }
    if (image_) {
      image_->data = nullptr;  // the surface's memory, SDL's to free
      image_->f.destroy_image(image_);
    }
    image_ = nullptr;
    if (gc_) free_gc_(display_, gc_);
    gc_ = nullptr;
    surface_ = nullptr;
  }

 private:
  bool look_up() {
    if (put_image_) return true;
    void* x11 = sdl_x11_library();
    if (!x11) return false;
    return find_symbol(x11, get_attributes_, "XGetWindowAttributes") &&
           find_symbol(x11, create_image_, "XCreateImage") && find_symbol(x11, create_gc_, "XCreateGC") &&
           find_symbol(x11, free_gc_, "XFreeGC") && find_symbol(x11, flush_, "XFlush") &&
           find_symbol(x11, put_image_, "XPutImage") && find_symbol(x11, sync_, "XSync") &&
           find_symbol(x11, set_error_handler_, "XSetErrorHandler");
  }
  // The extension's library, loaded here if SDL did not.
  bool look_up_shared() {
    if (shm_put_image_) return true;
    void* xext = dlopen("libXext.so.6", RTLD_NOW);
    if (!xext) return false;
    return find_symbol(xext, shm_query_, "XShmQueryExtension") &&
           find_symbol(xext, shm_create_image_, "XShmCreateImage") && find_symbol(xext, shm_attach_, "XShmAttach") &&
           find_symbol(xext, shm_detach_, "XShmDetach") && find_symbol(xext, shm_put_image_, "XShmPutImage");
  }

  static int attach_refused(Display*, XErrorEvent*) {
    refused_ = true;
    return 0;
  }

  // A segment the surface's size that the server reads the pictures from.
  // False where the server has no MIT-SHM, the host no shared memory, or
  // the server cannot reach ours (a display on another host).
  bool open_shared(Visual* visual, SDL_Surface* surface) {
    if (!look_up_shared() || !shm_query_(display_)) return false;
    segment_ = XShmSegmentInfo{};
    image_ = shm_create_image_(display_, visual, 24, ZPixmap, nullptr, &segment_, unsigned(surface->w),
                               unsigned(surface->h));
    if (!image_) return false;
    auto give_up = [&] {
      image_->f.destroy_image(image_);
      image_ = nullptr;
      return false;
    };
    if (image_->bits_per_pixel != 32) return give_up();
    segment_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(image_->height), IPC_CREAT | 0600);
    if (segment_.shmid < 0) return give_up();
    void* at = shmat(segment_.shmid, nullptr, 0);
    // Removed at once: it goes when both sides have let go, even if we end abruptly.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void*>(-1)) return give_up();
    segment_.shmaddr = image_->data = static_cast<char*>(at);
    segment_.readOnly = False;
    // The server's refusal comes back as an error: one round trip, once.
    refused_ = false;
    auto before = set_error_handler_(attach_refused);
    const bool sent = shm_attach_(display_, &segment_);
    sync_(display_, False);
    set_error_handler_(before);
    if (!sent || refused_) {
      shmdt(at);
      image_->data = nullptr;
      return give_up();
    }
    shared_ = true;
    return true;
  }

  Status (*get_attributes_)(Display*, Window, XWindowAttributes*) = nullptr;
  XImage* (*create_image_)(Display*, Visual*, unsigned, int, int, char*, unsigned, unsigned, int, int) = nullptr;
  GC (*create_gc_)(Display*, Drawable, unsigned long, XGCValues*) = nullptr;
  int (*free_gc_)(Display*, GC) = nullptr;
  int (*flush_)(Display*) = nullptr;
  int (*sync_)(Display*, Bool) = nullptr;
  XErrorHandler (*set_error_handler_)(XErrorHandler) = nullptr;
  int (*put_image_)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned) = nullptr;
  Bool (*shm_query_)(Display*) = nullptr;
  XImage* (*shm_create_image_)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned, unsigned) = nullptr;
  Bool (*shm_attach_)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*shm_detach_)(Display*, XShmSegmentInfo*) = nullptr;
  Bool (*shm_put_image_)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool) = nullptr;
  static inline bool refused_ = false;
  SDL_Surface* surface_ = nullptr;
  Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  bool shared_ = false;  // image_ is in segment_, which the server reads
  XShmSegmentInfo segment_{};
};

// The display connection, for a host that waits on it. Each time SDL wakes
// from its own wait, or is asked for events, it reads the connection a dozen
// times, a system call each, and mostly finds nothing: more than the wake
// itself costs. Here the host sleeps in poll() on the connection and lets
// SDL read it only when the server sent something, or when SDL or the X
// library already hold an event; and in any case every kFullPump, for what
// SDL notices without the server (a signal, a controller plugged in).
class X11Input {
 public:
  static constexpr auto kFullPump = std::chrono::milliseconds(250);

  bool open(SDL_Window* window) {
    fd_ = -1;
    void* x11 = sdl_x11_library();
    int (*number)(Display*) = nullptr;
    Window unused;
    if (!x11 || !find_symbol(x11, queued_, "XEventsQueued") || !find_symbol(x11, number, "XConnectionNumber") ||
        !x11_window_of(window, display_, unused))
      return false;
    fd_ = number(display_);
    return fd_ >= 0;
  }
  bool ready() const { return fd_ >= 0; }

  // Waits up to `ns` for the server to send something; true when SDL should
  // be asked for events now.
  bool wait(int64_t ns) {
    // No XFlush here: it reads the connection too. SDL sends what it asks
    // for when it asks, and the pictures are sent as they are put.
    if (queued_(display_, QueuedAlready) > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    pollfd p{fd_, POLLIN, 0};
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    const int r = ppoll(&p, 1, &t, nullptr);
    return r != 0 || std::chrono::steady_clock::now() - last_full_ >= kFullPump;
  }
  void pumped() { last_full_ = std::chrono::steady_clock::now(); }

 private:
  int (*queued_)(Display*, int) = nullptr;
  Display* display_ = nullptr;
  int fd_ = -1;
  std::chrono::steady_clock::time_point last_full_{};
};

class SdlWindowHost : public Host {
 public:
  explicit SdlWindowHost(const Config& c) : config_(c), pacer_(this, c.speed) {}
  ~SdlWindowHost() override { close(); }

  const char* name() const override { return "window"; }
  Pacer* pacer() override { return &pacer_; }

  bool start(const Config& c, std::string& error) override {
    if (!display_reachable()) {
      error = kNoDisplay;
      return false;
    }
    Uint32 systems = SDL_INIT_VIDEO | (c.joysticks > 0 ? SDL_INIT_GAMECONTROLLER : 0);
    const std::vector<std::string> drivers = named_drivers();
    bool opened = false;
    for (const std::string& d : drivers) {
      if (!d.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, d.c_str());
      if (SDL_InitSubSystem(systems) == 0) {
        opened = true;
        break;
      }
    }
    if (!opened) {
      error = drivers.size() == 1 && drivers[0].empty()
                  ? std::string("cannot open a window: ") + SDL_GetError() + " (--headless runs without one)"
                  : kNoVisibleDisplay;
      return false;
    }
    systems_ = systems;
    if (invisible_driver(SDL_GetCurrentVideoDriver())) {
      error = kNoVisibleDisplay;
      close();
      return false;
    }
    watch_for_lost_display();
    // The picture is scaled here and handed to the window as it is (shared
    // memory on X11): through a renderer every frame would be copied and
    // drawn once more, which without a graphics card costs the host several
    // times the picture itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Frame f = picture();
    int w, h;
    display_size(f.width, f.height, natural_scale(f.width, f.height), w, h);
    title_ = c.program;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      error = std::string("cannot open a window: ") + SDL_GetError() + " (--headless runs without one)";
      close();
      return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    blocking_wait_ = driver && (std::string(driver) == "x11" || std::string(driver) == "wayland");
    input_.open(window_);
    if (!SDL_GetWindowSurface(window_)) {
      error = std::string("cannot draw in the window: ") + SDL_GetError();
      close();
      return false;
    }
    last_w_ = f.width;
    last_h_ = f.height;
    if (c.fullscreen) set_fullscreen(true);
    if (c.joysticks > 0) open_controller();
    update_title();
    present_frame(true);
    return true;
  }

  void stop() override { close(); }

  void pump_events() override {
    if (!window_) return;
    if (!input_.ready() || input_.wait(0)) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) handle(e);
      input_.pumped();
    }
    update_grab();
    follow_program_pointer();
  }

  // Blocks on the window system until input comes or the time is up, so a
  // waiting program wakes the host only for its own events. SDL can block
  // only where the video driver waits on its connection and no joystick needs
  // polling; elsewhere it would poll every millisecond, and sleeping in
  // slices with a pump between them costs less.
  void wait_for_input(int64_t ns) override {
    if (window_ && input_.ready() && !controller_) {
      if (input_.wait(ns)) pump_events();
      return;
    }
    // SDL waits in whole milliseconds: a shorter wait would overrun.
    if (!window_ || !blocking_wait_ || controller_ || ns < 2000000) {
      Host::wait_for_input(ns);
      return;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, int(std::min<int64_t>((ns + 999999) / 1000000, 1000)))) {
      handle(e);
      pump_events();
    }
  }

  // A retrace with the picture shown unchanged draws nothing: the host sleeps
  // through it.
  bool quiet(const Event& e) override {
    if (!vga().is_retrace(e)) return Host::quiet(e);
    return !window_ || (shown_.width > 0 && picture_generation() == shown_generation_);
  }

  void present() override {
    if (!window_) return;
    // The picture is drawn only when the VGA or the pointer changed since the
    // one shown: a program waiting in a menu costs the host nothing here.
    uint64_t g = picture_generation();
    if (g == shown_generation_ && shown_.width > 0) return;
    auto t = std::chrono::steady_clock::now();
    if (t - last_present_ < kMinPresentGap) return;
    last_present_ = t;
    pump_events();
    shown_generation_ = picture_generation();
    const int64_t cpu = tracing(kTraceHost) ? thread_cpu_ns() : 0;
    present_frame();
    if (tracing(kTraceHost)) trace_present(t, std::chrono::steady_clock::now(), thread_cpu_ns() - cpu);
  }

 private:
  // --- the picture -----------------------------------------------------------
  // The largest whole scale that fits the display (--scale asks for one; it
  // is still kept on the screen).
  int natural_scale(int w, int h) {
    SDL_Rect usable{0, 0, 1024, 768};
    int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0) usable = SDL_Rect{0, 0, 1024, 768};
    int s = 1;
    for (int k = 2; k <= 16; ++k) {
      int dw, dh;
      display_size(w, h, k, dw, dh);
      if (dw > usable.w || dh > usable.h - 40) break;  // room for the title bar
      s = k;
    }
    return config_.scale > 0 ? std::min(config_.scale, s) : s;
  }

  // With a headset fitted the window shows what its screens show.
  Frame picture() const {
    Frame f;
    picture_into(f);
    return f;
  }
  void picture_into(Frame& f) const {
    if (config_.headset) f = render_headset_view();
    else render_screen_into(f, true);
  }

  void size_window(int w, int h) {
    int dw, dh;
    display_size(w, h, natural_scale(w, h), dw, dh);
    SDL_SetWindowSize(window_, dw, dh);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    lose_host_pointer();
  }

  // Brings shown_ to the picture now; false when there is nothing new to
  // show. Only what changed since the picture shown is scaled and sent again
  // (the window keeps showing the rest): `parts`, or all of it when empty.
  // The VGA's picture is kept up to date in base_ from the rows of video
  // memory written since (the rest is neither drawn nor compared again),
  // with the pointer drawn over it where it is now and where it was.
  bool next_picture(bool force, std::vector<FrameRect>& parts) {
    if (config_.headset) picture_into(next_);
    else update_screen(base_, base_as_of_, rows_);
    const Frame& now = config_.headset ? next_ : base_;
    if (now.width <= 0) return false;
    const bool same_size = now.width == shown_.width && now.height == shown_.height;
    const FrameRect pointer = config_.headset ? FrameRect{} : overlay_extent(base_);
    if (force || config_.headset || !same_size) {
      if (!config_.headset) {
        next_ = base_;
        draw_overlay(next_);
      }
      if (!force && same_size) {
        parts = changed_rects(shown_, next_);
        if (parts.empty()) return false;
      }
      std::swap(shown_, next_);
      pointer_shown_ = pointer;
      return true;
    }
    // The rows to look at: those drawn again (all of them after a change
    // that may alter every pixel, a palette's or a register's) and the
    // pointer's, where it was and where it is; only those that differ from
    // the picture shown are copied into it. The pointer's rows as they are
    // now are made in next_ (its other rows are not used).
    const FrameRect was = pointer_shown_;
    auto on_pointer = [&](int y) { return (y >= was.top && y < was.bottom) || (y >= pointer.top && y < pointer.bottom); };
    next_.width = shown_.width;
    next_.height = shown_.height;
    next_.pixels.resize(shown_.pixels.size());
    const size_t w = size_t(shown_.width);
    for (const FrameRect& r : {was, pointer})
      for (int y = r.top; y < r.bottom; ++y) {
        rows_[size_t(y)] = 1;
        std::memcpy(&next_.pixels[size_t(y) * w], &base_.pixels[size_t(y) * w], w * sizeof(uint32_t));
      }
    draw_overlay(next_);
    pointer_shown_ = pointer;
    parts = take_changes(
        shown_, [&](int y) { return &(on_pointer(y) ? next_ : base_).pixels[size_t(y) * w]; }, 16, rows_);
    return !parts.empty();
  }

  void present_frame(bool force = false) {
    std::vector<FrameRect> parts;
    const int64_t cpu = tracing(kTraceHost) ? thread_cpu_ns() : 0;
    const bool changed = next_picture(force, parts);
    if (tracing(kTraceHost)) made_ns_ = thread_cpu_ns() - cpu;
    if (!changed) return;
    const Frame& pic = shown_;
    // A new mode: the window takes the new picture's natural size.
    if ((pic.width != last_w_ || pic.height != last_h_) && !fullscreen_) size_window(pic.width, pic.height);
    last_w_ = pic.width;
    last_h_ = pic.height;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    const int out_w = surface->w, out_h = surface->h;
    int s = 1, dw, dh;
    for (int k = 2; k <= 16; ++k) {
      display_size(pic.width, pic.height, k, dw, dh);
      if (dw > out_w || dh > out_h) break;
      s = k;
    }
    display_size(pic.width, pic.height, s, dw, dh);
    const SDL_Rect dst{(out_w - dw) / 2, (out_h - dh) / 2, dw, dh};
    if (dst.x != dst_.x || dst.y != dst_.y || dst.w != dst_.w || dst.h != dst_.h || pic.width != pic_w_ ||
        pic.height != pic_h_)
      lose_host_pointer();
    dst_ = dst;
    scale_x_ = s;
    pic_w_ = pic.width;
    pic_h_ = pic.height;
    // Around the picture the window is black; it is cleared when the picture
    // moves or the window surface is a new one.
    bool whole = surface != surface_ || dst_.x != drawn_.x || dst_.y != drawn_.y || dst_.w != drawn_.w ||
                 dst_.h != drawn_.h;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    surface_ = surface;
    drawn_ = dst_;
    const Uint32 fmt = surface->format->format;
    const bool direct = fmt == SDL_PIXELFORMAT_RGB888 || fmt == SDL_PIXELFORMAT_ARGB8888;
    if (whole || !direct) parts.clear();
    if (parts.empty()) parts.push_back(FrameRect{0, 0, pic.width, pic.height});
    // The parts of a picture go to the window by our own requests, and
    // where the server shares memory with us they are drawn straight into
    // it; the surface (then no longer the picture shown) is drawn whole
    // for SDL's own updates of the whole window.
    const bool put = !whole && x11_.ready(window_, surface);
    uint8_t* const segment = put && direct ? x11_.shared_pixels() : nullptr;
    const bool locked = !segment && SDL_MUSTLOCK(surface);
    if (locked) SDL_LockSurface(surface);
    const int pitch = segment ? x11_.shared_pitch() : surface->pitch;
    uint8_t* at = (segment ? segment : static_cast<uint8_t*>(surface->pixels)) + size_t(dst_.y) * pitch +
                  size_t(dst_.x) * surface->format->BytesPerPixel;
    std::vector<SDL_Rect> sent;
    if (direct) {
      for (const FrameRect& part : parts) {
        scale_for_display_into(pic, s, reinterpret_cast<uint32_t*>(at), size_t(pitch) / 4, part);
        FrameRect d = display_rect(pic, s, part);
        if (fmt == SDL_PIXELFORMAT_ARGB8888) opaque(at, pitch, d);
        sent.push_back(SDL_Rect{dst_.x + d.left, dst_.y + d.top, d.right - d.left, d.bottom - d.top});
      }
    } else {
      Frame d = scale_for_display(pic, s);
      SDL_ConvertPixels(d.width, d.height, SDL_PIXELFORMAT_RGB888, d.pixels.data(), d.width * 4, fmt, at, pitch);
      sent.push_back(dst_);
    }
    if (locked) SDL_UnlockSurface(surface);
    if (whole) SDL_UpdateWindowSurface(window_);
    else if (put) x11_.put(sent, segment != nullptr);
    else SDL_UpdateWindowSurfaceRects(window_, sent.data(), int(sent.size()));
  }

  void opaque(uint8_t* at, int pitch, const FrameRect& d) {
    for (int y = d.top; y < d.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(at + size_t(y) * pitch);
      for (int x = d.left; x < d.right; ++x) row[x] |= 0xFF000000u;
    }
  }

  void set_fullscreen(bool on) {
    fullscreen_ = on;
    if (on) {
      // Without a window manager the flag alone leaves the window its size.
      SDL_Rect b;
      if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &b) == 0) {
        SDL_SetWindowPosition(window_, b.x, b.y);
        SDL_SetWindowSize(window_, b.w, b.h);
      }
    }
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!on) size_window(last_w_, last_h_);
    shown_ = Frame{};
    surface_ = nullptr;
  }

  // When the picture went to the window in host time and how long the
  // display took to take it; and by then this thread's processor time and
  // the host time of the pacing's sleeps, from which a busy host's delays
  // (waits for a processor, late wakes, a display server or a disk that
  // kept the thread waiting) can be told apart; and the processor time the
  // picture took (made, compared, scaled and handed to the display), and of
  // that the making and comparing. All in microseconds.
  void trace_present(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end,
                     int64_t cpu_ns) const {
    long long ran_ns = 0;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
      if (std::fscanf(f, "%lld", &ran_ns) != 1) ran_ns = 0;
      std::fclose(f);
    }
    using std::chrono::microseconds;
    trace_line("present host %lld us, took %lld us, ran %lld us, slept %lld us, drew %lld us, made %lld us",
               static_cast<long long>(std::chrono::duration_cast<microseconds>(start.time_since_epoch()).count()),
               static_cast<long long>(std::chrono::duration_cast<microseconds>(end - start).count()), ran_ns / 1000,
               static_cast<long long>(pacer_.slept_ns() / 1000), static_cast<long long>(cpu_ns / 1000),
               static_cast<long long>(made_ns_ / 1000));
  }

  // --- input -----------------------------------------------------------------
  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        request_stop(exit_code::kQuit);
        note_input();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          keyboard().release_all();
          mouse().set_buttons(0);
          set_grab(false);
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          request_stop(exit_code::kQuit);
          note_input();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          shown_ = Frame{};  // draw again at the next retrace, borders too
          surface_ = nullptr;
        } else if (e.window.event == SDL_WINDOWEVENT_MOVED) {
          lose_host_pointer();  // the window moved under a still pointer
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key(e.key);
        break;
      case SDL_MOUSEMOTION:
        motion(e.motion);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        button(e.button);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        if (!controller_) open_controller();
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        // The controller is the stick: taking it away pulls the stick out of
        // the game port, until another one is plugged in.
        if (controller_ && e.cdevice.which == SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller_))) {
          SDL_GameControllerClose(controller_);
          controller_ = nullptr;
          game_port().set_stick(0, 0, 0, 0);
          game_port().set_stick(1, 0, 0, 0);
          game_port().set_connected(0, false);
          game_port().set_connected(1, false);
          open_controller();
        }
        break;
      case SDL_CONTROLLERAXISMOTION:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        read_controller();
        break;
      default:
        break;
    }
  }

  void key(const SDL_KeyboardEvent& k) {
    bool down = k.type == SDL_KEYDOWN;
    int sc = k.keysym.scancode;
    if (down && k.repeat) return;  // the PC's keyboard repeats by itself
    if (down && (k.keysym.mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
      set_fullscreen(!fullscreen_);
      swallowed_.insert(sc);
      return;
    }
    if (down && (k.keysym.mod & KMOD_CTRL) && sc == SDL_SCANCODE_F10) {
      released_ = true;
      set_grab(false);
      swallowed_.insert(sc);
      return;
    }
    if (!down && swallowed_.erase(sc)) return;
    auto pc_key = key_for_host_scancode(sc);
    if (!pc_key) return;
    keyboard().key_event(*pc_key, down);
    note_input();
    watchdog_kick();
  }

  void motion(const SDL_MouseMotionEvent& m) {
    vfx1_driver_turn(m.xrel, m.yrel);  // with a headset fitted the mouse turns the head too
    if (config_.headset) note_input();
    if (!mouse_driver_in_use() || pic_w_ <= 0) return;
    if (grabbed_ && relative_) {
      // Host pixels to the PC's: the picture is scale_x_ wide per pixel and
      // dst_.h / pic_h_ high.
      acc_x_ += m.xrel;
      acc_y_ += int64_t(m.yrel) * pic_h_;
      int dx = acc_x_ / scale_x_, dy = int(acc_y_ / dst_.h);
      acc_x_ -= dx * scale_x_;
      acc_y_ -= int64_t(dy) * dst_.h;
      if (dx || dy) mouse().move_pixels(dx, dy);
    } else if (grabbed_) {
      // The host pointer moves by absolute position (a tablet, a virtual
      // machine's or a remote desktop's pointer) or by a mouse's steps; its
      // change of place moves the PC's pointer, which serves both. Our own
      // warp is no motion of the user's.
      SDL_Point at = picture_pixel(m.x, m.y);
      if (warp_pending_ && m.x == warp_.x && m.y == warp_.y) {
        warp_pending_ = false;
      } else if (host_known_ && (at.x != host_.x || at.y != host_.y)) {
        mouse().move_pixels(at.x - host_.x, at.y - host_.y);
      }
      host_ = at;
      host_known_ = true;
    } else if (!released_) {
      int x = (m.x - dst_.x) / std::max(1, scale_x_);
      int y = int(int64_t(m.y - dst_.y) * pic_h_ / std::max(1, dst_.h));
      if (x >= 0 && y >= 0 && x < pic_w_ && y < pic_h_) mouse().move_to(x, y);
    }
    note_input();
    watchdog_kick();
  }

  // The picture's pixel under a point of the window, the nearest one for a
  // point on the black around it.
  SDL_Point picture_pixel(int wx, int wy) const {
    int x = (wx - dst_.x) / std::max(1, scale_x_);
    int y = int(int64_t(wy - dst_.y) * pic_h_ / std::max(1, dst_.h));
    if (wx < dst_.x) x = 0;
    if (wy < dst_.y) y = 0;
    return SDL_Point{std::clamp(x, 0, std::max(0, pic_w_ - 1)), std::clamp(y, 0, std::max(0, pic_h_ - 1))};
  }

  // Where the program has its pointer, as a pixel of the picture (the first
  // of its character cell in a text mode), within the picture.
  SDL_Point program_pointer() const {
    int x = mouse_driver_x(), y = mouse_driver_y();
    if (vga().kind() == VideoKind::Text) {
      const int cw = std::max(1, vga().text_char_width()), ch = std::max(1, vga().text_char_height());
      x = x / 8 * cw;
      y = y / 8 * ch;
    } else {
      int ux, uy;
      mouse_units_per_pixel(ux, uy);
      x /= std::max(1, ux);
      y /= std::max(1, uy);
    }
    return SDL_Point{std::clamp(x, 0, std::max(0, pic_w_ - 1)), std::clamp(y, 0, std::max(0, pic_h_ - 1))};
  }

  // The host pointer stays where the PC's pointer is: when the program puts
  // its pointer somewhere, or its range holds it back, the host pointer is
  // taken there too, so that a mouse goes on from the PC pointer's place and
  // a tablet's next position is measured from it.
  void follow_program_pointer() {
    if (!grabbed_ || relative_ || pic_w_ <= 0 || mouse().pending() > 0) return;
    if (warp_pending_ && std::chrono::steady_clock::now() < warp_expires_) return;
    if (warp_pending_ && !host_known_) {
      // A warp to where the pointer already was moves nothing.
      host_ = picture_pixel(warp_.x, warp_.y);
      host_known_ = true;
    }
    warp_pending_ = false;
    SDL_Point pc = program_pointer();
    const bool text = vga().kind() == VideoKind::Text;
    const int cw = text ? std::max(1, vga().text_char_width()) : 1, ch = text ? std::max(1, vga().text_char_height()) : 1;
    if (host_known_ && pc.x / cw == host_.x / cw && pc.y / ch == host_.y / ch) return;
    int wx = dst_.x + pc.x * scale_x_ + (cw * scale_x_) / 2;
    int wy = dst_.y + int((int64_t(pc.y) * dst_.h + int64_t(ch) * dst_.h / 2) / std::max(1, pic_h_));
    warp_ = SDL_Point{wx, wy};
    warp_pending_ = true;
    warp_expires_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    SDL_WarpMouseInWindow(window_, wx, wy);
  }

  void button(const SDL_MouseButtonEvent& b) {
    if (!mouse_driver_in_use()) return;
    if (!grabbed_) {
      if (b.type == SDL_MOUSEBUTTONDOWN) {
        released_ = false;  // a click takes the pointer back, and is not passed on
        update_grab();
      }
      return;
    }
    uint8_t bit = b.button == SDL_BUTTON_LEFT ? 1 : b.button == SDL_BUTTON_RIGHT ? 2 : b.button == SDL_BUTTON_MIDDLE ? 4 : 0;
    if (!bit) return;
    uint8_t now = mouse().buttons();
    mouse().set_buttons(b.type == SDL_MOUSEBUTTONDOWN ? uint8_t(now | bit) : uint8_t(now & ~bit));
    note_input();
    watchdog_kick();
  }

  void update_grab() {
    bool want = mouse_driver_in_use() && !released_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS);
    if (want != grabbed_) set_grab(want);
  }

  // The window holds the host pointer: confined to it and hidden (the PC
  // draws its own), following the PC's pointer. With a headset fitted the
  // mouse also turns the head, which takes steps with no edge: the pointer
  // is then taken in relative mode, by a mouse's steps alone.
  void set_grab(bool on) {
    if (on == grabbed_) return;
    grabbed_ = on;
    acc_x_ = acc_y_ = 0;
    warp_pending_ = false;
    relative_ = on && config_.headset;
    if (config_.headset) {
      SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    } else {
      SDL_SetWindowMouseGrab(window_, on ? SDL_TRUE : SDL_FALSE);
      SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
      lose_host_pointer();  // what SDL last saw of it may be from before a move
    }
    update_title();
  }

  // Where the host pointer is over the picture is known again from its next
  // motion (or a warp that brought none): after a new picture size or a move
  // of the window, a place seen before (or a warp worked out before) is no
  // longer its place.
  void lose_host_pointer() {
    host_known_ = false;
    warp_pending_ = false;
  }

  void update_title() {
    std::string t = title_;
    if (grabbed_) t += "  (Ctrl+F10 releases the mouse)";
    SDL_SetWindowTitle(window_, t.c_str());
  }

  void open_controller() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (!SDL_IsGameController(i)) continue;
      controller_ = SDL_GameControllerOpen(i);
      if (controller_) {
        game_port().set_connected(0, true);
        game_port().set_connected(1, true);
        read_controller();
        return;
      }
    }
  }

  void read_controller() {
    if (!controller_) return;
    auto axis = [&](SDL_GameControllerAxis a) {
      return int(SDL_GameControllerGetAxis(controller_, a)) * 127 / 32767;
    };
    auto btn = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(controller_, b) ? 1 : 0; };
    game_port().set_stick(0, axis(SDL_CONTROLLER_AXIS_LEFTX), axis(SDL_CONTROLLER_AXIS_LEFTY),
                          uint8_t(btn(SDL_CONTROLLER_BUTTON_A) | (btn(SDL_CONTROLLER_BUTTON_B) << 1)));
    game_port().set_stick(1, axis(SDL_CONTROLLER_AXIS_RIGHTX), axis(SDL_CONTROLLER_AXIS_RIGHTY),
                          uint8_t(btn(SDL_CONTROLLER_BUTTON_X) | (btn(SDL_CONTROLLER_BUTTON_Y) << 1)));
    note_input();
    watchdog_kick();
  }

  void close() {
    if (grabbed_ && relative_) SDL_SetRelativeMouseMode(SDL_FALSE);
    grabbed_ = false;
    if (controller_) SDL_GameControllerClose(controller_);
    controller_ = nullptr;
    surface_ = nullptr;
    x11_.close();
    input_ = X11Input{};
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (systems_) SDL_QuitSubSystem(systems_);
    systems_ = 0;
  }

  Config config_;
  PacedClock pacer_;
  Frame shown_, next_;
  Frame base_;                  // the VGA's picture without the pointer
  uint64_t base_as_of_ = 0;     // the VGA's count of changes it is drawn to
  std::vector<uint8_t> rows_;   // its rows drawn again for the next picture
  FrameRect pointer_shown_;     // where the pointer is in shown_
  int64_t made_ns_ = 0;         // processor time the last picture took to make and compare (traced)
  uint64_t shown_generation_ = 0;
  Uint32 systems_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's, as last drawn into
  X11Put x11_;
  X11Input input_;
  SDL_Rect drawn_{0, 0, 0, 0};       // where the picture went on it
  SDL_GameController* controller_ = nullptr;
  int last_w_ = 0, last_h_ = 0;
  int pic_w_ = 0, pic_h_ = 0, scale_x_ = 1;
  SDL_Rect dst_{0, 0, 1, 1};
  bool fullscreen_ = false;
  bool blocking_wait_ = false;  // SDL_WaitEventTimeout sleeps on the display connection
  bool grabbed_ = false;
  bool relative_ = false;  // held in relative mode (a headset fitted)
  bool released_ = false;
  SDL_Point host_{0, 0};   // the host pointer's place, as a pixel of the picture
  bool host_known_ = false;  // host_ is its place in the picture as shown now
  SDL_Point warp_{0, 0};   // where we last put the host pointer
  bool warp_pending_ = false;
  std::chrono::steady_clock::time_point warp_expires_{};
  int acc_x_ = 0;
  int64_t acc_y_ = 0;
  std::set<int> swallowed_;
  std::string title_;
  std::chrono::steady_clock::time_point last_present_{};
};

WindowHostRegistration g_window([](const Config& c) -> std::unique_ptr<Host> {
  return std::make_unique<SdlWindowHost>(c);
});

}  // namespace
}  // namespace pc

#if defined(__SANITIZE_ADDRESS__)
// SDL's desktop helpers open the message bus, whose library keeps one block
// to the end of the process on purpose; the leak checker would turn every
// windowed run's exit code into a failure over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

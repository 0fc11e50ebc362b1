#include "pc/display.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/streams.h"
#include "host/terminal.h"
#include "host/threads.h"
#include "pc/console_cells.h"
#include "pc/terminal_render.h"
#include "pc/video.h"

namespace pc {
namespace {

namespace terminal = host::terminal;
using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::microseconds(16667);  // about 60 frames a second
constexpr int kMostBeepsPerFrame = 8;

// Leaves a terminal usable when the program stops or ends between two frames.
constexpr std::string_view kLeaveBytes = "\x1b[0m\x1b(B\x1b[?25h";

enum class DisplayKind { kNone, kTerminal, kPicture };

// Set by signal handlers and by the program's thread, taken by the display thread.
std::atomic<bool> repaintWanted{false};
std::atomic<int> beepsWanted{0};

// Set before the display's thread and its signals start: the console is drawn as cells, where
// the reset bytes have no place (the host puts the cursor back).
std::atomic<bool> cellPath{false};

void WantRepaint() { repaintWanted.store(true); }
void LeaveTerminal() {
  if (!cellPath.load()) terminal::WriteOutput(kLeaveBytes);
}

// A terminal shorter than the screen shows the rows that fit; a narrower one shows none.
bool Fits(int columns, int rows) { return columns >= kColumns && rows >= 1; }

// The picture's width: the terminal's when standard output is one narrower than the screen.
int PictureWidth() {
  int columns = 0, rows = 0;
  if (terminal::OutputIsTerminal() && terminal::OutputSize(columns, rows) && columns < kColumns)
    return columns;
  return kColumns;
}

// The picture as text on standard output: its lines end as the host's text lines do.
std::string PictureLines(const ScreenImage& cells, Glyphs glyphs) {
  return host::TextLines(PictureText(cells, glyphs, PictureWidth()));
}

// The picture display's glyphs, set before its signals are watched. Its handler runs on the
// program's thread (the only one that takes signals then), between two of its own steps: it
// reads the cells as they stand, without the lock that the interrupted thread may hold.
Glyphs pictureGlyphs = Glyphs::kUtf8;
ScreenImage pictureCells;
PictureBuffer pictureBytes;

void WritePictureNow() {
  std::memcpy(pictureCells.data(), ActiveTextMemory(), pictureCells.size());
  PictureInto(pictureCells, pictureGlyphs, PictureWidth(), host::kLineEnd, pictureBytes);
  terminal::WriteOutput(std::string_view(pictureBytes.bytes, pictureBytes.size));
}

// The rows the console scrolled off the screen's top, kept while the terminal display runs
// (under the screen lock): the last kScrolledKept of them, in a ring, and their count. Rows
// scrolled faster than the display takes them beyond that are lost to the scrollback.
constexpr std::size_t kScrolledKept = 2048;
std::atomic<bool> keepScrolled{false};
std::array<RowCells, kScrolledKept> scrolledRows;
std::uint64_t scrolledCount = 0, scrolledTaken = 0;

struct Snapshot {
  ScreenImage cells;
  CursorPosition cursor;
  std::uint64_t scrolled = 0;  // rows scrolled off since the last snapshot
  std::vector<RowCells> gone;  // the last of them, oldest first
};

Snapshot TakeSnapshot() {
  auto lock = LockScreen();
  Snapshot now;
  std::memcpy(now.cells.data(), ActiveTextMemory(), now.cells.size());
  now.cursor = GetCursor();
  now.scrolled = scrolledCount - scrolledTaken;
  const std::uint64_t kept = std::min<std::uint64_t>(now.scrolled, kScrolledKept);
  for (std::uint64_t n = scrolledCount - kept; n < scrolledCount; ++n)
    now.gone.push_back(scrolledRows[n % kScrolledKept]);
  scrolledTaken = scrolledCount;
  return now;
}

// The program's thread's: set when the display starts and put back when it finishes.
std::terminate_handler previousTerminate = nullptr;

// An exception that nothing caught ends the program here: the terminal is left usable first.
[[noreturn]] void OnTerminate() {
  terminal::RestoreInput();
  LeaveTerminal();
  terminal::EndOutput();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// The terminal display. Its thread is the only one that writes to the terminal while it runs
// and the only one on which the display's signals are handled, so a handler never runs beside
// a frame being built on another thread. It copies the cells under the screen lock, which the
// program's stores hold too, and writes without holding anything: a terminal that is slow or
// stopped delays only this thread, and the next frame then carries every change since.
class LiveDisplay {
 public:
  // `cells`: the console's cells, for the cell path; null on a terminal that takes the bytes.
  LiveDisplay(Palette palette, Glyphs glyphs, std::unique_ptr<ConsoleCells> cells, int rows)
      : palette_(palette), glyphs_(glyphs), cells_(std::move(cells)), rows_(rows) {}

  // False when no thread can be started; nothing is changed then.
  bool Start() {
    repaintWanted.store(false);
    beepsWanted.store(0);
    {
      auto lock = LockScreen();
      scrolledTaken = scrolledCount;
    }
    keepScrolled.store(!cells_);  // the console's cells are the window alone: no scrollback
    terminal::SilenceInput();
    terminal::WatchSignals({WantRepaint, LeaveTerminal});
    terminal::BlockWatchedSignals();
    if (!thread_.Start("display", {.body = [this] { Run(); }})) {
      keepScrolled.store(false);
      terminal::RestoreSignalMask();
      terminal::UnwatchSignals();
      terminal::RestoreInput();
      terminal::EndOutput();
      return false;
    }
    previousTerminate = std::set_terminate(OnTerminate);
    return true;
  }

  void Check() { thread_.Rethrow(); }

  // False when the display's thread threw: no last frame was sent, nothing was put back.
  bool Finish() {
    thread_.Join();
    keepScrolled.store(false);
    std::set_terminate(previousTerminate);
    terminal::RestoreSignalMask();
    return !thread_.Failed();
  }

 private:
  void Run() {
    terminal::RestoreSignalMask();  // the helper began with every signal blocked
    for (;;) {
      const Clock::time_point next = Clock::now() + kFrameInterval;
      SendFrame(false);
      if (thread_.WaitFor([] { return false; }, next)) break;
    }
    SendFrame(true);
    terminal::UnwatchSignals();
    terminal::RestoreInput();
    terminal::EndOutput();
  }

  void SendFrame(bool last) {
    if (gone_) return;
    if (repaintWanted.exchange(false)) {
      int columns = 0, rows = 0;
      small_ = !(terminal::OutputSize(columns, rows) && Fits(columns, rows));
      if (!small_) rows_ = rows;
      fresh_ = true;
    }
    const Snapshot now = TakeSnapshot();
    const View view = ViewFollowing(now.cursor, rows_);
    // Rows leaving the terminal's top scroll into its scrollback; other changes of view redraw.
    ScreenImage before = shown_;
    std::string scroll;
    if (!fresh_ && !cells_)
      scroll = RenderScrollOff(shown_, shownView_, now.gone, now.scrolled, now.cells, view, rows_,
                               palette_, glyphs_, before);
    if (scroll.empty() && (view != shownView_ || now.scrolled > 0)) fresh_ = true;
    if (small_) {
      if (last)
        Write(std::string(kLeaveBytes) + "\x1b[H\x1b[2J" + PictureLines(now.cells, glyphs_));
      return;
    }
    const int beeps = std::min(beepsWanted.exchange(0), kMostBeepsPerFrame);
    const bool same = !fresh_ && scroll.empty() && now.cells == shown_ &&
                      now.cursor.column == shownCursor_.column &&
                      now.cursor.row == shownCursor_.row;
    if (same && beeps == 0 && !last) return;
    std::string bytes(static_cast<std::size_t>(beeps), '\a');
    // The console's cells are the window alone: it has no scrollback to move anything into.
    if (first_ && !cells_) bytes += RenderScrollAway(rows_);
    bytes += scroll + RenderFrame(fresh_ ? nullptr : &before, now.cells, now.cursor, palette_,
                                  glyphs_, view);
    if (last) bytes += RenderEnd(now.cells, now.cursor, view);
    Write(bytes);
    shown_ = now.cells;
    shownCursor_ = now.cursor;
    shownView_ = view;
    fresh_ = false;
    first_ = false;
  }

  // A terminal that has gone (a hang-up) gets nothing more; the run goes on without it.
  void Write(std::string_view bytes) {
    if (!cells_) {
      gone_ = !terminal::WriteFrame(bytes);
      return;
    }
    cells_->Play(bytes);
    gone_ = !terminal::DrawCells(cells_->data(), cells_->columns(), cells_->rows(),
                                 cells_->cursorColumn(), cells_->cursorRow(), cells_->cursorShown(),
                                 cells_->TakeBells());
  }

  const Palette palette_;
  const Glyphs glyphs_;
  // The display thread's own (made before it starts).
  const std::unique_ptr<ConsoleCells> cells_;
  ScreenImage shown_{};
  CursorPosition shownCursor_;
  int rows_;  // the terminal's, as last seen
  View shownView_;
  bool fresh_ = true;  // the next frame clears and draws every cell
  bool first_ = true;  // nothing drawn yet: the terminal's lines are still to be scrolled away
  bool small_ = false;
  bool gone_ = false;
  host::HelperThread thread_;  // the program's thread's: started and joined there
};

// The program's thread's own.
struct DisplayState {
  DisplayKind kind = DisplayKind::kNone;
  bool finished = false;
  Glyphs glyphs = Glyphs::kUtf8;
  std::unique_ptr<LiveDisplay> live;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

// A terminal of the screen's width that the display can reach; from here on the terminal is set
// up for it (EndOutput puts it back).
terminal::Output TerminalFits(int& columns, int& rows) {
  const bool fits = terminal::OutputIsTerminal() && terminal::TerminalTypeUsable() &&
                    terminal::OutputSize(columns, rows) && Fits(columns, rows);
  return fits ? terminal::BeginOutput() : terminal::Output::kNone;
}

// SIGTERM on the picture display writes the picture as the screen stands, then ends the run.
void WatchPictureSignals(Glyphs glyphs) {
  pictureGlyphs = glyphs;
  terminal::WatchSignals({nullptr, WritePictureNow});
}

Palette ChosenPalette() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::string_view(colorterm) == "truecolor" || std::string_view(colorterm) == "24bit"))
    return Palette::kTrueColour;
  return Palette::kAnsi;
}

}  // namespace

void DisplayStart() {
  DisplayState& s = State();
  // A run before this one in the same process
  if (s.live) s.live->Finish();
  if (s.kind == DisplayKind::kPicture && !s.finished) terminal::UnwatchSignals();
  s = DisplayState{};
  s.glyphs = terminal::LocaleIsUtf8() ? Glyphs::kUtf8 : Glyphs::kAscii;
  s.kind = DisplayKind::kPicture;
  int columns = 0, rows = 0;
  const terminal::Output output = TerminalFits(columns, rows);
  if (output == terminal::Output::kNone) {
    WatchPictureSignals(s.glyphs);
    return;
  }
  cellPath.store(output == terminal::Output::kCells);
  std::unique_ptr<LiveDisplay> live;
  try {
    live = std::make_unique<LiveDisplay>(
        ChosenPalette(), s.glyphs,
        cellPath.load() ? std::make_unique<ConsoleCells>(columns, rows) : nullptr, rows);
  } catch (const std::bad_alloc&) {  // no memory for the display: the picture shows the end
  }
  if (!live || !live->Start()) {  // nor where no thread is to be had
    terminal::EndOutput();
    WatchPictureSignals(s.glyphs);
    return;
  }
  s.live = std::move(live);
  s.kind = DisplayKind::kTerminal;
}

bool DisplayFinish() {
  DisplayState& s = State();
  if (s.kind == DisplayKind::kNone || s.finished) return true;
  s.finished = true;
  if (s.live) {
    const bool framed = s.live->Finish();
    s.live.reset();
    if (framed) return true;
    terminal::RestoreInput();  // its thread ended before the last frame: the picture instead
    LeaveTerminal();
    terminal::EndOutput();
  }
  terminal::BlockWatchedSignals();  // a SIGTERM meanwhile waits for the picture, then ends it
  terminal::UnwatchSignals();
  const bool written = terminal::WriteOutput(PictureLines(TakeSnapshot().cells, s.glyphs));
  terminal::RestoreSignalMask();
  return written;
}

void DisplayCheck() {
  DisplayState& s = State();
  if (s.live && !s.finished) s.live->Check();
}

void DisplayScrolledOff(const std::uint8_t* row) {
  if (!keepScrolled.load(std::memory_order_relaxed)) return;
  std::memcpy(scrolledRows[scrolledCount % kScrolledKept].data(), row, 2 * kColumns);
  ++scrolledCount;
}

void DisplayBeep() {
  const DisplayState& s = State();
  if (s.kind == DisplayKind::kTerminal && !s.finished) beepsWanted.fetch_add(1);
}

}  // namespace pc

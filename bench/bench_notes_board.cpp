// The notes board with 2,000 notes: time to the first painted frame, the cost of scrolling one
// page, the widgets and heap it holds, and the cost of one keystroke in the workspace search.
// Each figure is measured against a baseline in the same run: the same cards laid out the
// plain way, every card a live widget in column layouts inside a scroll area.
#include "api/backend_session.h"
#include "home/note_card.h"
#include "home/notes_board.h"
#include "home/project_search_overlay.h"
#include "home_state/notes_cubit.h"
#include "ui/masonry_grid.h"
#include "widget_bench.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace ks;
using namespace ks::bench;

namespace {
// Counts the bytes malloc holds as in use in its arenas. Blocks it maps straight from the system
// are tallied in another field and do not show here.
long heapKb() {
    return long(mallinfo2().uordblks / 1024);
}

// The notes depend on nothing but their index, so the plain board and the grid are given the same
// cards in every run.
std::vector<NoteRecord> makeNotes(int n) {
    std::vector<NoteRecord> notes;
    notes.reserve(n);
    for (int i = 0; i < n; ++i) {
        NoteRecord note;
        note.noteId = QStringLiteral("note-%1").arg(i);
        note.title = QStringLiteral("Note %1 about the staging servers").arg(i);
        // Dividing by 250 keeps both numbers in the range of an address part: note 1999 gets 7 and
        // 249.
        note.items = {NoteItem{QStringLiteral("Host"), QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250),
                               false, true},
                      NoteItem{QStringLiteral("Password"), QStringLiteral("secret"), true, true},
                      NoteItem{std::nullopt, QStringLiteral("Rotate every 90 days; ask ops before a change."),
                               false, false}};
        note.tags = {QStringLiteral("ops")};
        note.createdAt = QDateTime::fromMSecsSinceEpoch(1741183389000LL + i * 60000LL);
        notes.push_back(note);
    }
    return notes;
}

// Every card a live widget, dealt to four column layouts.
std::unique_ptr<QScrollArea> plainBoard(const std::vector<NoteRecord>& notes) {
    auto area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(true);
    // Has no parent until setWidget() hands it to the area. From then on the area owns the
    // content, its layouts and the cards in them.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    std::vector<QVBoxLayout*> columns;
    for (int c = 0; c < 4; ++c) {
        columns.push_back(new QVBoxLayout);
        row->addLayout(columns.back());
    }
    // Deals the notes round the columns, so note 5 lands second in column 1 whatever the heights
    // of the cards.
    for (int i = 0; i < int(notes.size()); ++i)
        columns[i % 4]->addWidget(new NoteCard(notes[i], {}));
    // The stretch takes up the spare height of a shorter column, which would otherwise be spread
    // over its cards.
    for (QVBoxLayout* c : columns)
        c->addStretch(1);
    area->setWidget(content);
    return area;
}

const QSize kWindow(1100, 800); // four columns

// There is no manual timer, so an iteration's time covers building the board, its first frame, its
// destruction and the drain. Only the notes are made beforehand.
void BM_FirstPaint(benchmark::State& state) {
    app();
    const bool virtualGrid = state.range(0) == 1;
    const auto notes = makeNotes(2000);
    long widgets = 0;
    long heap = 0;
    for (auto _ : state) {
        // The difference is read while the board is still alive. For the grid it also includes the
        // session, the holder and the state built after this point.
        const long heapBefore = heapKb();
        if (virtualGrid) {
            BackendSession backend;
            NotesCubit holder(backend);
            NotesLoaded loaded;
            loaded.notes = notes;
            loaded.filteredNotes = notes;
            holder.emitState(loaded);
            NotesBoard board(&holder, nullptr);
            board.resize(kWindow);
            board.show();
            // grab() lays out and paints the widget there and then, so the first frame does not
            // wait for the event loop.
            benchmark::DoNotOptimize(board.grab());
            widgets = long(board.findChildren<QWidget*>().size());
            heap = heapKb() - heapBefore;
        } else {
            auto board = plainBoard(notes);
            board->resize(kWindow);
            board->show();
            benchmark::DoNotOptimize(board->grab());
            widgets = long(board->findChildren<QWidget*>().size());
            heap = heapKb() - heapBefore;
        }
        drain();
    }
    // Both counters carry the values of the last iteration, not a mean.
    state.counters["widgets"] = double(widgets);
    state.counters["heap_kb"] = double(heap);
}
BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(1)->ArgName("masonry")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollOnePage(benchmark::State& state) {
    app();
    const bool virtualGrid = state.range(0) == 1;
    const auto notes = makeNotes(2000);
    // Session and holder are declared before the host, so they outlive the board that points to
    // the holder.
    BackendSession backend;
    NotesCubit holder(backend);
    NotesLoaded loaded;
    loaded.notes = notes;
    loaded.filteredNotes = notes;
    holder.emitState(loaded);
    std::unique_ptr<QWidget> host;
    QScrollBar* bar = nullptr;
    QWidget* viewport = nullptr;
    if (virtualGrid) {
        auto board = std::make_unique<NotesBoard>(&holder, nullptr);
        bar = board->grid()->verticalScrollBar();
        viewport = board->grid()->viewport();
        // Only ownership moves; the board stays where it is, so the bar and viewport pointers
        // remain good.
        host = std::move(board);
    } else {
        auto board = plainBoard(notes);
        bar = board->verticalScrollBar();
        viewport = board->viewport();
        host = std::move(board);
    }
    host->resize(kWindow);
    host->show();
    // Paints the first frame outside the loop, leaving its cost out of the page figures.
    benchmark::DoNotOptimize(host->grab());
    for (auto _ : state) {
        // Starts again from the top on reaching the end. With a page of 800 and a maximum of 2000
        // the stops are 800, 1600, 0.
        int next = bar->value() + bar->pageStep();
        if (next >= bar->maximum())
            next = 0;
        bar->setValue(next);
        benchmark::DoNotOptimize(viewport->grab());
        drain();
    }
}
BENCHMARK(BM_ScrollOnePage)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("masonry")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// One keystroke in the search field while results are shown: the debounce makes it cheap.
void BM_SearchKeystroke(benchmark::State& state) {
    app();
    ProjectSearchSources none;
    // The three sources finish at once with empty lists, so no backend work enters the figure.
    none.project = [](QString, QString) -> QCoro::Task<std::vector<ProjectSearchResult>> { co_return {}; };
    none.notes = [](QString, QString) -> QCoro::Task<std::vector<NoteRecord>> { co_return {}; };
    none.sessions = [](QString, QString) -> QCoro::Task<std::vector<ChatSession>> { co_return {}; };
    ProjectSearchPanel panel(QStringLiteral("p"), none);
    panel.resize(700, 600);
    panel.show();
    int i = 0;
    for (auto _ : state) {
        // Types a to z in turn at the cursor, adding to the text already there.
        panel.queryField()->insert(QString(QChar(u'a' + (i++ % 26))));
        // Handles what is pending, without waiting for timers that are not yet due.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

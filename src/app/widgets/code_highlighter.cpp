#include "widgets/code_highlighter.h"

#include "shared/debug_log.h"
#include "widgets/highlight_script.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initReplyAssets() {
    Q_INIT_RESOURCE(reply_web_assets);
}

namespace ks::inline widgets {

namespace {

QString resourceText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The V4 engine throws where browsers accept primitives; highlight.js freezes and inspects
// its language definitions with these.
const char* const kPrelude = R"JS(
(function () {
  function isObj(o) { return o !== null && (typeof o === 'object' || typeof o === 'function'); }
  var freeze = Object.freeze, isFrozen = Object.isFrozen, names = Object.getOwnPropertyNames;
  Object.freeze = function (o) { return isObj(o) ? freeze(o) : o; };
  Object.isFrozen = function (o) { return isObj(o) ? isFrozen(o) : true; };
  Object.getOwnPropertyNames = function (o) { return isObj(o) ? names(o) : []; };
})();
var __modules = {};
var __loaded = {};
function require(name) {
  var key = name.replace(/^\.\//, '').replace(/\.js$/, '');
  if (__loaded[key]) return __loaded[key].exports;
  var module = { exports: {} };
  __loaded[key] = module;
  __modules[key](module, module.exports, require);
  return module.exports;
}
)JS";

const char* const kEntry = R"JS(
(function (hljs) {
  // Automatic detection as highlightAuto does it (the most relevant grammar without illegal
  // input wins; the first of equals), without its sort, which this engine gets wrong. It runs
  // every grammar, so it looks only at the start of a long text; the whole text is then
  // highlighted once with the winner.
  function detect(code) {
    var sample = code;
    if (sample.length > 6000) {
      var end = sample.lastIndexOf('\n', 6000);
      sample = sample.substring(0, end > 0 ? end : 6000);
    }
    var best = null;
    hljs.listLanguages().forEach(function (name) {
      var l = hljs.getLanguage(name);
      if (!l || l.disableAutodetect) return;
      try {
        var r = hljs.highlight(sample, { language: name, ignoreIllegals: false });
        if (!r.illegal && r.relevance > 0 && (!best || r.relevance > best.relevance)) best = r;
      } catch (e) {}
    });
    var language = best ? best.language : 'plaintext';
    if (best && sample.length === code.length) return best;
    return hljs.highlight(code, { language: language, ignoreIllegals: true });
  }
  return function (lang, code) {
    try {
      var r;
      if (lang) {
        if (!hljs.getLanguage(lang)) return null;
        r = hljs.highlight(code, { language: lang, ignoreIllegals: true });
      } else {
        r = detect(code);
      }
      if (r.errorRaised) console.log('[CodeHighlighter] ' + lang + ': ' + r.errorRaised);
      return { language: r.language || '', html: r.value };
    } catch (e) {
      // A grammar whose patterns this engine cannot run: the code shows plain.
      console.log('[CodeHighlighter] ' + (lang || 'detection') + ' failed: ' + e);
      return null;
    }
  };
})(require('./common'))
)JS";

// The engine's regular expressions know no Unicode property classes; the grammars that use
// them (identifiers and tag names) get the letters of the Basic Multilingual Plane instead.
QString portable(QString source) {
    if (!source.contains(QLatin1String("\\p{")))
        return source;
    const QString letters = QStringLiteral("A-Za-z\\u00C0-\\uFFFF");
    source.replace(QStringLiteral("\\p{XID_Continue}*"),
                   QLatin1Char('[') + letters + QStringLiteral("0-9_]*"));
    source.replace(QStringLiteral("\\p{XID_Continue}"), letters + QStringLiteral("0-9_"));
    source.replace(QStringLiteral("\\p{XID_Start}"), letters);
    source.replace(QStringLiteral("\\p{L}"), letters);
    source.replace(QStringLiteral("unicodeRegex: true"), QStringLiteral("unicodeRegex: false"));
    return source;
}

constexpr qsizetype kCollectAfterChars = 16 * 1024;

QString scriptEngineLibraryPath() {
    const QString name = QStringLiteral("libks_script_engine.so");
    // Installed next to the program; the build tree's copy serves the programs and tests
    // run from their build folders.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
#ifdef KS_SCRIPT_ENGINE_BUILD_PATH
    return QStringLiteral(KS_SCRIPT_ENGINE_BUILD_PATH);
#else
    return beside;
#endif
}

// The JavaScript engine's library, loaded by the first highlight (on whichever thread asks
// first) and never unloaded: Qt's script engine is large, and the program's start needs none
// of it.
KsCreateHighlightScript scriptFactory() {
    static const KsCreateHighlightScript factory = [] {
        QLibrary library(scriptEngineLibraryPath());
        library.setLoadHints(QLibrary::PreventUnloadHint);
        const auto entry = reinterpret_cast<KsCreateHighlightScript>(library.resolve(KS_SCRIPT_ENGINE_ENTRY));
        if (!entry)
            DebugLog::line(QStringLiteral("[CodeHighlighter] script engine not available: ") +
                           library.errorString());
        return entry;
    }();
    return factory;
}

// highlight.js in one engine, usable on the thread that made it.
class Engine {
public:
    Engine() {
        initReplyAssets();
        const KsCreateHighlightScript create = scriptFactory();
        if (!create)
            return;
        HighlightScript::Sources sources;
        sources.prelude = QString::fromLatin1(kPrelude);
        QStringList files{QStringLiteral("common"), QStringLiteral("core")};
        const QString common = resourceText(QStringLiteral(":/reply/hljs/common.js"));
        static const QRegularExpression lang(QStringLiteral("require\\('\\./(languages/[a-z0-9_-]+)'\\)"));
        for (auto it = lang.globalMatch(common); it.hasNext();)
            files << it.next().captured(1);
        for (const QString& name : files)
            sources.modules.append({name, portable(resourceText(QStringLiteral(":/reply/hljs/") + name +
                                                                QStringLiteral(".js")))});
        sources.entry = QString::fromLatin1(kEntry);
        // Loading takes a while; a program that began to quit meanwhile makes no engine, which
        // needs the application object.
        if (QCoreApplication::closingDown() || !QCoreApplication::instance())
            return;
        m_script.reset(create(sources));
        const QString error = m_script->error();
        if (!error.isEmpty()) {
            DebugLog::line(QStringLiteral("[CodeHighlighter] ") + error);
            m_script.reset();
        }
    }

    void interrupt() {
        if (m_script)
            m_script->interrupt();
    }

    HighlightResult run(const QString& language, const QString& code) {
        HighlightResult result;
        if (!m_script)
            return result;
        const std::optional<HighlightScript::Output> out = m_script->run(language.toLower(), code);
        if (!out)
            return result;
        result.language = out->language;
        result.ok = parseHtml(out->html, code, &result.spans);
        // The engine keeps its garbage limit high, so a long text's garbage would otherwise
        // stay until a later highlight.
        if (code.size() >= kCollectAfterChars)
            m_script->collectGarbage();
        return result;
    }

private:
    // The highlighter's HTML is nested spans with a class and escaped text; its plain text
    // must be the code itself.
    static bool parseHtml(const QString& html, const QString& code, QList<HighlightSpan>* spans) {
        QList<QStringList> stack;
        QString plain;
        plain.reserve(code.size());
        qsizetype i = 0;
        int runStart = 0;
        auto flush = [&] {
            if (plain.size() > runStart && !stack.isEmpty())
                spans->append({runStart, int(plain.size()) - runStart, stack});
            runStart = int(plain.size());
        };
        while (i < html.size()) {
            const QChar c = html[i];
            if (c == QLatin1Char('<')) {
                flush();
                if (QStringView(html).mid(i, 7) == QLatin1String("</span>")) {
                    if (!stack.isEmpty())
                        stack.removeLast();
                    i += 7;
                    continue;
                }
                const qsizetype close = html.indexOf(QLatin1Char('>'), i);
                if (close < 0)
                    return false;
                const QString tag = html.mid(i, close - i + 1);
                static const QRegularExpression cls(QStringLiteral("class=\"([^\"]*)\""));
                stack.append(cls.match(tag).captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts));
                i = close + 1;
            } else if (c == QLatin1Char('&')) {
                const qsizetype semi = html.indexOf(QLatin1Char(';'), i);
                const QString entity = semi < 0 ? QString() : html.mid(i, semi - i + 1);
                if (entity == QLatin1String("&amp;"))
                    plain += QLatin1Char('&');
                else if (entity == QLatin1String("&lt;"))
                    plain += QLatin1Char('<');
                else if (entity == QLatin1String("&gt;"))
                    plain += QLatin1Char('>');
                else if (entity == QLatin1String("&quot;"))
                    plain += QLatin1Char('"');
                else if (entity == QLatin1String("&#x27;") || entity == QLatin1String("&#39;"))
                    plain += QLatin1Char('\'');
                else
                    return false;
                i = semi + 1;
            } else {
                plain += c;
                ++i;
            }
        }
        flush();
        return plain == code;
    }

    std::unique_ptr<HighlightScript> m_script;
};

constexpr int kCacheSize = 400;

// The engine takes about a second per 5,000 lines of a grammar-heavy text and cannot be paused:
// a long file is highlighted up to a line end near this size, the rest shows plain.
constexpr qsizetype kMaxHighlightChars = 120'000;

QString highlightedPart(const QString& code) {
    if (code.size() <= kMaxHighlightChars)
        return code;
    const qsizetype end = code.lastIndexOf(QLatin1Char('\n'), kMaxHighlightChars - 1);
    return end > 0 ? code.left(end + 1) : QString();
}

} // namespace

class CodeHighlighter::Worker : public QObject {
public:
    // From the owner's thread: ends the highlight in progress and refuses later ones.
    void stop() {
        QMutexLocker lock(&m_mutex);
        m_stopped = true;
        if (m_engine)
            m_engine->interrupt();
    }

    void run(QPointer<CodeHighlighter> owner, const QString& key, const QString& language,
             const QString& code) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopped)
                return;
        }
        if (!m_engine) {
            auto engine = std::make_unique<Engine>();
            QMutexLocker lock(&m_mutex);
            m_engine = std::move(engine);
            if (m_stopped)
                return;
        }
        const QString part = highlightedPart(code);
        HighlightResult result = part.isEmpty() ? HighlightResult{} : m_engine->run(language, part);
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, key, result] {
                if (owner)
                    owner->store(key, result);
            },
            Qt::QueuedConnection);
    }

private:
    QMutex m_mutex; // guards the engine's creation and `m_stopped` against `stop`
    bool m_stopped = false;
    std::unique_ptr<Engine> m_engine;
};

CodeHighlighter::CodeHighlighter(QObject* parent) : QObject(parent) {
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("CodeHighlighter"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

CodeHighlighter::~CodeHighlighter() {
    // Queued texts are dropped with the thread's loop and the one in progress is interrupted,
    // so the wait below is short however long the text being highlighted.
    m_worker->stop();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

CodeHighlighter& CodeHighlighter::shared() {
    // Owned by the application, so its thread is stopped before the process exits: a worker
    // still inside the script engine while the libraries' statics are torn down corrupts the heap.
    static QPointer<CodeHighlighter> instance;
    if (!instance) {
        instance = new CodeHighlighter(QCoreApplication::instance());
        // Stopped while the application object still exists: its children go only after it is
        // gone, and an engine the worker is making at that moment needs it.
        qAddPostRoutine([] { delete instance.data(); });
    }
    return *instance;
}

QString CodeHighlighter::keyOf(const QString& language, const QString& code) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(code.toUtf8());
    return language.toLower() + QLatin1Char(':') + QString::fromLatin1(hash.result().toHex());
}

std::optional<HighlightResult> CodeHighlighter::cached(const QString& language, const QString& code) const {
    auto it = m_cache.constFind(keyOf(language, code));
    if (it == m_cache.constEnd())
        return std::nullopt;
    return *it;
}

void CodeHighlighter::request(const QString& language, const QString& code) {
    const QString key = keyOf(language, code);
    if (m_cache.contains(key) || m_pending.contains(key))
        return;
    m_pending.insert(key);
    QPointer<CodeHighlighter> self(this);
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, self, key, language, code] { worker->run(self, key, language, code); },
        Qt::QueuedConnection);
}

void CodeHighlighter::store(const QString& key, const HighlightResult& result) {
    m_pending.remove(key);
    if (!m_cache.contains(key))
        m_order.append(key);
    m_cache.insert(key, result);
    while (m_order.size() > kCacheSize)
        m_cache.remove(m_order.takeFirst());
    Q_EMIT highlighted(key);
}

HighlightResult CodeHighlighter::highlightNow(const QString& language, const QString& code) {
    Engine engine;
    return engine.run(language, code);
}

} // namespace ks::inline widgets

#include "moc_code_highlighter.cpp"

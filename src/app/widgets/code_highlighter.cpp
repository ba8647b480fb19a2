#include "widgets/code_highlighter.h"

#include "shared/debug_log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>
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
  // A grammar whose patterns this engine cannot run is dropped, so automatic detection
  // does not fail on it.
  var dropped = [];
  hljs.listLanguages().forEach(function (name) {
    try { hljs.highlight('x = 1', { language: name, ignoreIllegals: true }); }
    catch (e) { dropped.push(name + ': ' + e); hljs.unregisterLanguage(name); }
  });
  if (dropped.length) console.log('[CodeHighlighter] languages dropped: ' + dropped.join('; '));
  // Automatic detection as highlightAuto does it (the most relevant grammar without illegal
  // input wins; the first of equals), without its sort, which this engine gets wrong.
  function detect(code) {
    var best = null;
    hljs.listLanguages().forEach(function (name) {
      var l = hljs.getLanguage(name);
      if (!l || l.disableAutodetect) return;
      try {
        var r = hljs.highlight(code, { language: name, ignoreIllegals: false });
        if (!r.illegal && r.relevance > 0 && (!best || r.relevance > best.relevance)) best = r;
      } catch (e) {}
    });
    return best || hljs.highlight(code, { language: 'plaintext', ignoreIllegals: true });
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

// highlight.js in one engine, usable on the thread that made it.
class Engine {
public:
    Engine() {
        initReplyAssets();
        // The grammars declare variables after the closures that use them, which is valid and
        // runs fine; the engine's compiler would warn about each on every start.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.compiler.warning=false"));
        m_engine.installExtensions(QJSEngine::ConsoleExtension);
        check(m_engine.evaluate(QString::fromLatin1(kPrelude)), "prelude");
        QStringList files{QStringLiteral("common"), QStringLiteral("core")};
        const QString common = resourceText(QStringLiteral(":/reply/hljs/common.js"));
        static const QRegularExpression lang(QStringLiteral("require\\('\\./(languages/[a-z0-9_-]+)'\\)"));
        for (auto it = lang.globalMatch(common); it.hasNext();)
            files << it.next().captured(1);
        QJSValue modules = m_engine.globalObject().property(QStringLiteral("__modules"));
        for (const QString& name : files) {
            const QString source =
                portable(resourceText(QStringLiteral(":/reply/hljs/") + name + QStringLiteral(".js")));
            QJSValue fn = m_engine.evaluate(QStringLiteral("(function (module, exports, require) {\n") +
                                                source + QStringLiteral("\n})"),
                                            name);
            if (!check(fn, "module"))
                return;
            modules.setProperty(name, fn);
        }
        m_highlight = m_engine.evaluate(QString::fromLatin1(kEntry));
        m_ok = check(m_highlight, "entry") && m_highlight.isCallable();
    }

    HighlightResult run(const QString& language, const QString& code) {
        HighlightResult result;
        if (!m_ok)
            return result;
        const QJSValue out = m_highlight.call({QJSValue(language.toLower()), QJSValue(code)});
        if (!out.isObject())
            return result;
        result.language = out.property(QStringLiteral("language")).toString();
        result.ok = parseHtml(out.property(QStringLiteral("html")).toString(), code, &result.spans);
        return result;
    }

private:
    bool check(const QJSValue& value, const char* what) {
        if (value.isError()) {
            DebugLog::line(
                QStringLiteral("[CodeHighlighter] %1 failed: %2").arg(QLatin1String(what), value.toString()));
            m_ok = false;
            return false;
        }
        return true;
    }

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
                if (html.mid(i, 7) == QLatin1String("</span>")) {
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

    QJSEngine m_engine;
    QJSValue m_highlight;
    bool m_ok = true;
};

constexpr int kCacheSize = 400;

} // namespace

class CodeHighlighter::Worker : public QObject {
public:
    void run(QPointer<CodeHighlighter> owner, const QString& key, const QString& language,
             const QString& code) {
        if (!m_engine)
            m_engine = std::make_unique<Engine>();
        HighlightResult result = m_engine->run(language, code);
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, key, result] {
                if (owner)
                    owner->store(key, result);
            },
            Qt::QueuedConnection);
    }

private:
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
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

CodeHighlighter& CodeHighlighter::shared() {
    // Owned by the application, so its thread is stopped before the process exits: a worker
    // still inside the script engine while the libraries' statics are torn down corrupts the heap.
    static QPointer<CodeHighlighter> instance;
    if (!instance)
        instance = new CodeHighlighter(QCoreApplication::instance());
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

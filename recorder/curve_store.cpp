// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/curve_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <utility>

#include "recorder/run_export.h"
#include "recorder/run_import.h"

namespace dravosta {

namespace {

// Keeps recorded curves in memory and on disk: per-kind lists of references and one history of
// runs, each curve in its own CSV file, with names, colours and start times in a JSON index.
// Load() rebuilds the lists from the index and the folders, taking in files the index does not
// name. The changing methods update memory first, then write files, and return the first problem
// as text, empty when there was none. Files that drop out are deleted after the index has been
// written without them. One serial counter names the files of both folders, and Load() takes the
// order of the curves from those serials.
constexpr char kReferences[] = "references";
constexpr char kHistory[] = "history";
constexpr char kIndex[] = "index.json";
constexpr int kIndexVersion = 1;
constexpr qsizetype kLongestName = 80;
// An empty folder name would put the files in whatever folder the program was started in.
constexpr char kNoFolder[] = "there is no data folder to keep references and runs in";

// The position of `kind` in kRunKinds, which is also its position in m_references. A kind has to
// be listed in kRunKinds for the result to be a usable index.
std::size_t IndexOf(RunKind kind) {
    return static_cast<std::size_t>(std::find(std::begin(kRunKinds), std::end(kRunKinds), kind) -
                                    std::begin(kRunKinds));
}

// The only file names the store reads or removes: "<prefix>-<kind>-<serial>.csv".
const QRegularExpression& StoreFileName() {
    // Built once, on the first call. The kind words must agree with what RunKindName() gives, or
    // files the store wrote would not be read back. Nine digits at most keep the serial within an
    // int.
    static const QRegularExpression pattern(
        QStringLiteral("^(reference|run)-(output|transfer|current|time)-([0-9]{1,9})\\.csv$"));
    return pattern;
}

// The third group of the pattern: "run-time-41.csv" gives 41. A name that does not match gives 0.
int SerialOf(const QString& file) {
    const QRegularExpressionMatch match = StoreFileName().match(file);
    return match.hasMatch() ? match.captured(3).toInt() : 0;
}

// Trims the ends and turns inner runs of white space, line breaks included, into single blanks
// before cutting to kLongestName. A name of blanks alone becomes empty, which callers test for.
QString CleanName(const QString& name) {
    return name.simplified().left(kLongestName);
}

// Keeps the earlier of two problems. Both arguments are evaluated before the call, so
// Joined(problem, WriteIndex()) writes the index even when the first step failed.
QString Joined(const QString& first, const QString& second) {
    return first.isEmpty() ? second : first;
}

// Puts a damaged file out of the way under a name no load reads, without replacing anything.
void SetAside(const QString& path) {
    // The suffix goes after ".csv", so neither the "*.csv" filter nor StoreFileName() picks the
    // file up again. With "x.csv.damaged" already there, the next names tried are
    // "x.csv.damaged-2", "x.csv.damaged-3" and so on.
    QString aside = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + QStringLiteral(".damaged-%1").arg(n);
    }
    QFile::rename(path, aside);
}

}  // namespace

// The order matters twice: FreeColour() hands out the first free entry, and ColourName() pairs
// each entry with the word at the same position in its own list.
const std::array<QColor, kReferencesPerKind>& ReferencePalette() {
    static const std::array<QColor, kReferencesPerKind> palette = {
        QColor(0xE6, 0x9F, 0x00),  // orange
        QColor(0x00, 0x72, 0xB2),  // blue
        QColor(0x00, 0x9E, 0x73),  // bluish green
        QColor(0xD5, 0x5E, 0x00),  // vermillion
        QColor(0x56, 0xB4, 0xE9),  // sky blue
        QColor(0xCC, 0x79, 0xA7),  // reddish purple
        QColor(0x99, 0x99, 0x99),  // grey
        QColor(0xF0, 0xE4, 0x42),  // yellow, last: the faintest on white
    };
    return palette;
}

QString ColourName(const QColor& colour) {
    // Runs parallel to ReferencePalette(): a change to the order or number of colours there has to
    // be made here too.
    static const char* const names[] = {"orange",   "blue",           "bluish green", "vermillion",
                                        "sky blue", "reddish purple", "grey",         "yellow"};
    if (colour == QColor(Qt::black)) {
        return QStringLiteral("black");
    }
    const auto& palette = ReferencePalette();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (palette[i] == colour) {
            return QLatin1String(names[i]);
        }
    }
    // A colour outside the palette is shown as "#rrggbb".
    return colour.name();
}

// Falls back from the label to the start time, such as "14:05:09", and then to a fixed word, so
// the result is not empty for a curve with a label or a valid start.
QString CurveName(const Curve& curve) {
    if (!curve.label.isEmpty()) {
        return curve.label;
    }
    if (curve.started.isValid()) {
        return curve.started.toString(QStringLiteral("HH:mm:ss"));
    }
    return QStringLiteral("reference");
}

// Reads nothing from disk; the lists stay empty until Load() or the first added curve.
CurveStore::CurveStore(QString folder) : m_folder(std::move(folder)) {}

std::vector<StoredCurve>& CurveStore::ListOf(RunKind kind) {
    return m_references[IndexOf(kind)];
}

const std::vector<StoredCurve>& CurveStore::References(RunKind kind) const {
    return m_references[IndexOf(kind)];
}

// Searches the references of all kinds but not the history, although both take their ids from
// m_nextId, so the id of a history run gives null. The pointer goes into a vector and holds only
// until that list is next changed.
StoredCurve* CurveStore::Find(int id) {
    for (std::vector<StoredCurve>& list : m_references) {
        for (StoredCurve& stored : list) {
            if (stored.id == id) {
                return &stored;
            }
        }
    }
    return nullptr;
}

const StoredCurve* CurveStore::Reference(int id) const {
    // Shares the search with the non-const Find(), which changes nothing itself; the result is
    // const again for the caller.
    return const_cast<CurveStore*>(this)->Find(id);
}

QString CurveStore::Subfolder(const char* name) const {
    return QDir(m_folder).filePath(QLatin1String(name));
}

// Picks a colour no other reference of this kind has. The curve it is for must not be in the list
// yet, or its own colour would count as taken.
QColor CurveStore::FreeColour(RunKind kind, std::optional<QColor> wanted) const {
    const std::vector<StoredCurve>& list = References(kind);
    const auto taken = [&list](const QColor& colour) {
        return std::any_of(list.begin(), list.end(),
                           [&colour](const StoredCurve& other) { return other.colour == colour; });
    };
    const auto& palette = ReferencePalette();
    // A wanted colour is honoured only when it is a palette entry and still free, so of two
    // indexed curves with the same colour the one loaded first keeps it.
    if (wanted && std::find(palette.begin(), palette.end(), *wanted) != palette.end() &&
        !taken(*wanted)) {
        return *wanted;
    }
    for (const QColor& colour : palette) {
        if (!taken(colour)) {
            return colour;
        }
    }
    // Reached only when every palette colour is in use. Keep() and Load() drop the oldest curve of
    // a full list before they ask, which leaves a colour free; the remainder keeps the position in
    // range otherwise.
    return palette[list.size() % palette.size()];
}

QString CurveStore::NewFileName(const char* prefix, RunKind kind) {
    // Has to produce names that StoreFileName() matches, since Load() passes over others. Each
    // call uses up a serial, so two files made in one session do not share a name.
    return QStringLiteral("%1-%2-%3.csv")
        .arg(QLatin1String(prefix), RunKindName(kind))
        .arg(m_nextSerial++);
}

// `stored.file` must be set before this is called. mkpath() also succeeds when the folder is
// already there, so the folder is made on first use.
QString CurveStore::WriteCurve(const char* subfolder, const StoredCurve& stored) {
    if (m_folder.isEmpty()) {
        return QString::fromLatin1(kNoFolder);
    }
    const QString folder = Subfolder(subfolder);
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
    }
    return SaveRunCsv(stored.curve, QDir(folder).filePath(stored.file));
}

void CurveStore::RemoveFile(const char* subfolder, const QString& file) {
    if (m_folder.isEmpty()) {
        return;
    }
    QFile::remove(QDir(Subfolder(subfolder)).filePath(file));
}

QString CurveStore::WriteIndex() {
    // Holds what LoadList() does not take from the CSV file. The kind is left out because it comes
    // back with the curve itself. Colour and start time are written only when valid; a missing one
    // reads back as invalid.
    const auto entry = [](const StoredCurve& stored) {
        QJsonObject object{{QStringLiteral("file"), stored.file},
                           {QStringLiteral("name"), stored.curve.label},
                           {QStringLiteral("hidden"), stored.hidden}};
        if (stored.colour.isValid()) {
            object.insert(QStringLiteral("colour"), stored.colour.name());
        }
        if (stored.curve.started.isValid()) {
            object.insert(QStringLiteral("started"),
                          stored.curve.started.toString(Qt::ISODateWithMs));
        }
        return object;
    };
    // The references of all kinds go into one array; Load() sorts them back into their lists once
    // each file has told its kind.
    QJsonArray references;
    for (const std::vector<StoredCurve>& list : m_references) {
        for (const StoredCurve& stored : list) {
            references.append(entry(stored));
        }
    }
    QJsonArray history;
    for (const StoredCurve& stored : m_history) {
        history.append(entry(stored));
    }
    const QJsonObject index{{QStringLiteral("version"), kIndexVersion},
                            {QStringLiteral("references"), references},
                            {QStringLiteral("history"), history}};
    if (m_folder.isEmpty()) {
        return QString::fromLatin1(kNoFolder);
    }
    if (!QDir().mkpath(m_folder)) {
        return QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(m_folder));
    }
    return WriteWholeFile(QDir(m_folder).filePath(QLatin1String(kIndex)),
                          QJsonDocument(index).toJson(QJsonDocument::Indented));
}

CurveStore::Kept CurveStore::Keep(Curve curve) {
    Kept kept;
    std::vector<StoredCurve>& list = ListOf(curve.kind);
    std::optional<StoredCurve> oldest;
    // Makes room before the colour is chosen, so in a full list the new curve can take over the
    // colour of the one it replaces. The old entry is kept aside because its file is deleted only
    // at the end.
    if (list.size() >= kReferencesPerKind) {
        oldest = std::move(list.front());
        list.erase(list.begin());
        kept.replaced = oldest->curve.label;
    }
    StoredCurve stored;
    stored.id = m_nextId++;
    // Label and file name are settled before `curve` is moved away; from then on the kind is read
    // from `stored.curve`. A curve without a label gets its start time as a permanent name here.
    curve.label = CleanName(CurveName(curve));
    stored.file = NewFileName("reference", curve.kind);
    stored.curve = std::move(curve);
    stored.colour = FreeColour(stored.curve.kind);
    kept.id = stored.id;
    // The new file and the index first: a crash in between leaves one reference too many, which
    // the next start reads back, rather than one too few.
    kept.problem = WriteCurve(kReferences, stored);
    // The curve joins the list even when its file could not be written, and must do so before
    // WriteIndex(), which writes what the lists hold.
    list.push_back(std::move(stored));
    kept.problem = Joined(kept.problem, WriteIndex());
    if (oldest) {
        RemoveFile(kReferences, oldest->file);
    }
    return kept;
}

QString CurveStore::Rename(int id, const QString& name) {
    StoredCurve* stored = Find(id);
    const QString clean = CleanName(name);
    // An unknown id, a blank name and an unchanged name all count as nothing to do and return no
    // problem. A real change touches just the index, because Load() takes names from there and not
    // from the CSV file.
    if (stored == nullptr || clean.isEmpty() || clean == stored->curve.label) {
        return {};
    }
    stored->curve.label = clean;
    return WriteIndex();
}

QString CurveStore::SetHidden(int id, bool hidden) {
    StoredCurve* stored = Find(id);
    if (stored == nullptr || stored->hidden == hidden) {
        return {};
    }
    stored->hidden = hidden;
    return WriteIndex();
}

QString CurveStore::Remove(int id) {
    for (std::vector<StoredCurve>& list : m_references) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [id](const StoredCurve& stored) { return stored.id == id; });
        if (at != list.end()) {
            // Copied first, because erase() invalidates `at`.
            const QString file = at->file;
            list.erase(at);
            // The index first, so that a file it still named is never missing.
            const QString problem = WriteIndex();
            RemoveFile(kReferences, file);
            return problem;
        }
    }
    return {};
}

QString CurveStore::Clear(RunKind kind) {
    // Empties the list at once, so the index is written without these curves, while `gone` still
    // holds the file names to delete.
    std::vector<StoredCurve> gone = std::exchange(ListOf(kind), {});
    if (gone.empty()) {
        return {};
    }
    const QString problem = WriteIndex();
    for (const StoredCurve& stored : gone) {
        RemoveFile(kReferences, stored.file);
    }
    return problem;
}

QString CurveStore::AddToHistory(Curve curve) {
    StoredCurve stored;
    stored.id = m_nextId++;
    curve.label = CleanName(CurveName(curve));
    stored.file = NewFileName("run", curve.kind);
    stored.curve = std::move(curve);
    QString problem = WriteCurve(kHistory, stored);
    // The newest run stands at the front, where ReviseNewestRun() looks for it, and the oldest are
    // dropped from the back.
    m_history.insert(m_history.begin(), std::move(stored));
    std::vector<StoredCurve> gone;
    while (m_history.size() > kHistoryLength) {
        gone.push_back(std::move(m_history.back()));
        m_history.pop_back();
    }
    problem = Joined(problem, WriteIndex());
    for (const StoredCurve& old : gone) {
        RemoveFile(kHistory, old.file);
    }
    return problem;
}

// Replaces the contents of the newest run in place, under the same id and file name. The run must
// match in kind and start time; otherwise `curve` belongs to some other run and the call does
// nothing.
QString CurveStore::ReviseNewestRun(const Curve& curve) {
    if (m_history.empty()) {
        return {};
    }
    StoredCurve& newest = m_history.front();
    if (newest.curve.kind != curve.kind || newest.curve.started != curve.started) {
        return {};
    }
    newest.curve.points = curve.points;
    newest.curve.notes = curve.notes;
    const QString name = CleanName(CurveName(curve));
    const bool renamed = name != newest.curve.label;
    newest.curve.label = name;
    const QString problem = WriteCurve(kHistory, newest);
    // Points and notes are not part of the index, so it is written again only for a new name.
    return renamed ? Joined(problem, WriteIndex()) : problem;
}

// Reads one subfolder into `out`: first the files the index names, then the others that bear a
// store name. A file that fails adds a line to `problems` and does not stop the rest.
void CurveStore::LoadList(const char* subfolder, const std::vector<StoredCurve>& indexed,
                          std::vector<StoredCurve>& out, QStringList& problems) {
    const QDir folder(Subfolder(subfolder));
    const auto load = [&](StoredCurve stored) {
        const QString where = QStringLiteral("%1/%2").arg(QLatin1String(subfolder), stored.file);
        const QString path = folder.filePath(stored.file);
        if (!QFileInfo::exists(path)) {
            problems << QStringLiteral("Skipped %1: the file is missing").arg(where);
            return;
        }
        if (!QFileInfo(path).isFile()) {
            problems << QStringLiteral("Skipped %1: not a file").arg(where);
            return;
        }
        CurveFile file = LoadCurveCsv(path);
        if (!file.Ok()) {
            SetAside(path);
            problems << (file.line > 0 ? QStringLiteral("Skipped the damaged file %1 (line %2: %3)")
                                             .arg(where)
                                             .arg(file.line)
                                             .arg(file.error)
                                       : QStringLiteral("Skipped the damaged file %1 (%2)")
                                             .arg(where, file.error));
            return;
        }
        // Name and start time come from the index and override those in the file. Without a name
        // the start time serves, and without that the file name, as for a file the index did not
        // list.
        file.curve.label = CleanName(stored.curve.label);
        file.curve.started = stored.curve.started;
        if (file.curve.label.isEmpty()) {
            file.curve.label = file.curve.started.isValid() ? CurveName(file.curve) : stored.file;
        }
        stored.curve = std::move(file.curve);
        stored.id = m_nextId++;
        // Moves the counter past each loaded file: after "run-time-41.csv" the next serial is at
        // least 42, so NewFileName() cannot hand out a name that would overwrite it.
        m_nextSerial = std::max(m_nextSerial, SerialOf(stored.file) + 1);
        out.push_back(std::move(stored));
    };

    QSet<QString> named;
    for (const StoredCurve& stored : indexed) {
        // If the index names a file twice, the first entry counts; loading both would give two
        // curves sharing one file.
        if (!named.contains(stored.file)) {
            named.insert(stored.file);
            load(stored);
        }
    }
    // Files the index does not name: written just before a crash, or the index was lost.
    std::vector<QString> others;
    for (const QString& file : folder.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        if (!named.contains(file) && StoreFileName().match(file).hasMatch()) {
            others.push_back(file);
        }
    }
    // Load() calls this once per subfolder, so a mark left by the first call must survive the
    // second.
    m_indexStale = m_indexStale || !others.empty();
    for (const QString& file : others) {
        StoredCurve stored;
        stored.file = file;
        load(std::move(stored));
    }
    // Serials grow with every file the store makes, so they give the order whatever the index
    // said: the references oldest first, the history newest first.
    const bool newestFirst = QLatin1String(subfolder) == QLatin1String(kHistory);
    // Serials 3, 7 and 12 end up in that order for references and as 12, 7, 3 for the history.
    // Load() relies on this when it trims full lists.
    std::stable_sort(out.begin(), out.end(),
                     [newestFirst](const StoredCurve& a, const StoredCurve& b) {
                         return newestFirst ? SerialOf(a.file) > SerialOf(b.file)
                                            : SerialOf(a.file) < SerialOf(b.file);
                     });
}

// Starts from empty lists, but m_nextId runs on, so curves read again get new ids and ids from
// before no longer find anything.
QStringList CurveStore::Load() {
    QStringList problems;
    m_indexStale = false;
    for (std::vector<StoredCurve>& list : m_references) {
        list.clear();
    }
    m_history.clear();
    if (m_folder.isEmpty()) {
        const QString reason = QString::fromLatin1(kNoFolder);
        // The same text serves as the tail of other messages, so it gets its capital letter here,
        // where it stands alone.
        return {reason.left(1).toUpper() + reason.mid(1)};
    }

    std::vector<StoredCurve> indexedReferences;
    std::vector<StoredCurve> indexedHistory;
    const QString indexPath = QDir(m_folder).filePath(QLatin1String(kIndex));
    QFile indexFile(indexPath);
    if (indexFile.exists()) {
        QJsonParseError error{};
        const QJsonDocument document = indexFile.open(QIODevice::ReadOnly)
                                           ? QJsonDocument::fromJson(indexFile.readAll(), &error)
                                           : QJsonDocument();
        // Closed before SetAside(), since Windows does not rename a file that is still open.
        indexFile.close();
        // An index that cannot be opened, does not parse or holds something other than an object
        // ends here. The entries below then come out empty, and LoadList() finds the curves by
        // their file names.
        if (!document.isObject()) {
            SetAside(indexPath);
            problems << QStringLiteral(
                            "Skipped the damaged file %1: the kept curves are read without their "
                            "names and "
                            "colours")
                            .arg(QLatin1String(kIndex));
        }
        const auto entries = [&document](const char* key) {
            std::vector<StoredCurve> out;
            for (const QJsonValue& value : document.object().value(QLatin1String(key)).toArray()) {
                const QJsonObject object = value.toObject();
                StoredCurve stored;
                stored.file = object.value(QStringLiteral("file")).toString();
                // A name the store would not make is never opened, nor later removed.
                if (!StoreFileName().match(stored.file).hasMatch()) {
                    continue;
                }
                stored.curve.label = object.value(QStringLiteral("name")).toString();
                stored.curve.started = QDateTime::fromString(
                    object.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
                stored.hidden = object.value(QStringLiteral("hidden")).toBool();
                stored.colour = QColor(object.value(QStringLiteral("colour")).toString());
                out.push_back(std::move(stored));
            }
            return out;
        };
        indexedReferences = entries(kReferences);
        indexedHistory = entries(kHistory);
    }

    // Collected in one list first, as the kind of a reference is known only after its file has
    // been read.
    std::vector<StoredCurve> references;
    LoadList(kReferences, indexedReferences, references, problems);
    for (StoredCurve& stored : references) {
        std::vector<StoredCurve>& list = ListOf(stored.curve.kind);
        // References arrive oldest first, so dropping the front keeps the newest: with room for
        // eight, serials 1 to 9 of one kind leave 2 to 9.
        if (list.size() >= kReferencesPerKind) {
            list.erase(list.begin());
        }
        const QColor wanted = stored.colour;
        stored.colour = QColor();
        stored.colour = FreeColour(stored.curve.kind,
                                   wanted.isValid() ? std::optional<QColor>(wanted) : std::nullopt);
        list.push_back(std::move(stored));
    }
    LoadList(kHistory, indexedHistory, m_history, problems);
    // Sorted newest first, so cutting the end drops the oldest runs.
    if (m_history.size() > kHistoryLength) {
        m_history.resize(kHistoryLength);
    }
    // The index then names what was read, and no file that was skipped or set aside.
    if (m_indexStale || !problems.isEmpty()) {
        if (const QString problem = WriteIndex(); !problem.isEmpty()) {
            problems
                << QStringLiteral("Could not write %1: %2").arg(QLatin1String(kIndex), problem);
        }
    }
    return problems;
}

}  // namespace dravosta

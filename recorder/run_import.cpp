// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/run_import.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "recorder/run_export.h"

namespace dravosta {

namespace {

// The columns both versions of the file share, in their order.
enum Column { kTime, kOutput, kOutputV, kRaw1, kInput1V, kRaw2, kInput2V, kX, kY, kReal, kKind };
constexpr int kColumnsBefore = kKind;  // a file written before runs named their kind
constexpr int kColumnsNow = kKind + 1;
// Half a unit of the file's last decimal, and a little more for the rounding of its two sides.
constexpr double kSameValue = 0.00011;
// A saved run of 256 ticks is some 20 kB; a file of many megabytes is none.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

struct Row {
    CurvePoint point;
    std::optional<RunKind> kind;
    std::optional<double> input1V;
};

CurveFile Fault(int line, const QString& reason) {
    CurveFile file;
    file.error = reason;
    file.line = line;
    return file;
}

std::optional<double> Number(QStringView field, bool& ok) {
    if (field.isEmpty()) {
        return std::nullopt;
    }
    const double value = QLocale::c().toDouble(field, &ok);
    ok = ok && std::isfinite(value);
    return value;
}

std::optional<std::int32_t> Raw(QStringView field, bool& ok) {
    if (field.isEmpty()) {
        return std::nullopt;
    }
    const int value = QLocale::c().toInt(field, &ok);
    ok = ok && value >= 0 && value <= 0xffff;
    return value;
}

// The kind a header without a `kind` column gives, and whether it is the shared x_V,y_V.
std::optional<RunKind> KindOfHeader(const QStringList& names, bool& ambiguous) {
    ambiguous = false;
    for (const RunKind kind : kRunKinds) {
        QStringList expected = RunColumnNames(kind);
        if (names.size() == kColumnsBefore) {
            expected.removeLast();
        }
        if (names == expected) {
            ambiguous = kind == RunKind::OutputSweep || kind == RunKind::Transfer;
            return kind;
        }
    }
    return std::nullopt;
}

QString ParseRow(const QList<QStringView>& fields, Row& row) {
    bool ok = true;
    CurvePoint& point = row.point;
    const std::optional<double> time = Number(fields[kTime], ok);
    if (!time || !ok) {
        return QStringLiteral("time_s is not a value");
    }
    point.timeS = *time;
    const std::optional<std::int32_t> output = Raw(fields[kOutput], ok);
    if (!output || !ok || *output > 255) {
        return QStringLiteral("output is not a value from 0 to 255");
    }
    point.output = *output;
    // The columns that are empty for a missing reading or a tick that is no point.
    const auto notAValue = [](const char* name) {
        return QStringLiteral("%1 is not a value").arg(QLatin1String(name));
    };
    const struct {
        Column column;
        const char* name;
        std::optional<std::int32_t>* value;
    } raws[] = {{kRaw1, "input1_raw", &point.raw1}, {kRaw2, "input2_raw", &point.raw2}};
    for (const auto& raw : raws) {
        *raw.value = Raw(fields[raw.column], ok);
        if (!ok) {
            return notAValue(raw.name);
        }
    }
    const struct {
        Column column;
        const char* name;
        std::optional<double>* value;
    } numbers[] = {{kInput1V, "input1_V", &row.input1V}, {kX, "x", &point.x}, {kY, "y", &point.y}};
    for (const auto& number : numbers) {
        *number.value = Number(fields[number.column], ok);
        if (!ok) {
            return notAValue(number.name);
        }
    }
    const QStringView real = fields[kReal];
    if (real != u"1" && real != u"0") {
        return QStringLiteral("real is neither 1 nor 0");
    }
    if ((real == u"1") != (point.x && point.y)) {
        return real == u"1" ? QStringLiteral("a real point without its x and y")
                            : QStringLiteral("x and y on a tick that is no point");
    }
    if (fields.size() > kKind) {
        row.kind = RunKindNamed(fields[kKind]);
        if (!row.kind) {
            return QStringLiteral("kind is none of output, transfer, current, time");
        }
    }
    return {};
}

// Tells an output sweep from a transfer run in a file that does not say which.
std::optional<RunKind> SweepOrTransfer(const std::vector<Row>& rows) {
    bool output = true;
    bool transfer = true;
    for (const Row& row : rows) {
        if (!row.point.Real()) {
            continue;
        }
        const double x = *row.point.x;
        output = output && std::abs(x - row.point.OutputVolts()) < kSameValue;
        transfer = transfer && row.input1V && std::abs(x - *row.input1V) < kSameValue;
    }
    if (output) {
        return RunKind::OutputSweep;
    }
    if (transfer) {
        return RunKind::Transfer;
    }
    return std::nullopt;
}

}  // namespace

CurveFile ParseCurveCsv(QStringView text) {
    QList<QStringView> lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QStringView& line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    if (lines.isEmpty()) {
        return Fault(0, QStringLiteral("the file is empty"));
    }
    // The comment lines before the header: the run's notes, and any other comment, skipped.
    QStringList notes;
    qsizetype header = 0;
    while (header < lines.size() && lines[header].startsWith(u'#')) {
        if (lines[header].startsWith(QLatin1String(kNotesComment))) {
            notes.append(lines[header].mid(qsizetype(sizeof kNotesComment) - 1).toString());
        }
        ++header;
    }
    if (header == lines.size()) {
        return Fault(0, QStringLiteral("comments and no header"));
    }
    QStringList names;
    for (const QStringView name : lines[header].split(u',')) {
        names.append(name.toString());
    }
    bool ambiguous = false;
    const std::optional<RunKind> headerKind = KindOfHeader(names, ambiguous);
    if (!headerKind) {
        return Fault(static_cast<int>(header + 1), QStringLiteral("not the header of a saved run"));
    }
    const bool namesKind = names.size() == kColumnsNow;

    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(lines.size() - header));
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        const QList<QStringView> fields = lines[i].split(u',');
        if (fields.size() != names.size()) {
            return Fault(lineNumber, QStringLiteral("%1 fields where the header has %2")
                                         .arg(fields.size())
                                         .arg(names.size()));
        }
        Row row;
        if (const QString why = ParseRow(fields, row); !why.isEmpty()) {
            return Fault(lineNumber, why);
        }
        if (row.kind && !rows.empty() && row.kind != rows.front().kind) {
            return Fault(lineNumber, QStringLiteral("a kind other than the first row's"));
        }
        if (row.kind && RunColumnNames(*row.kind) != names) {
            return Fault(lineNumber, QStringLiteral("a kind that the header's units do not fit"));
        }
        rows.push_back(std::move(row));
    }

    CurveFile file;
    if (namesKind && !rows.empty()) {
        file.curve.kind = *rows.front().kind;
    } else if (ambiguous) {
        const std::optional<RunKind> kind = SweepOrTransfer(rows);
        if (!kind) {
            return Fault(0, QStringLiteral("x is neither output_V nor input1_V, so the kind of "
                                           "run cannot be told"));
        }
        file.curve.kind = *kind;
    } else {
        file.curve.kind = *headerKind;
    }
    file.curve.notes = notes.join(u'\n');
    file.curve.points.reserve(rows.size());
    for (Row& row : rows) {
        file.curve.points.push_back(row.point);
    }
    return file;
}

CurveFile LoadCurveCsv(const QString& path) {
    // A device would be read until it ends, which a serial port or /dev/zero never does; a file,
    // a pipe or a folder goes on, and the reading says what is wrong with it.
    std::error_code error;
    const auto status = std::filesystem::status(QFile::encodeName(path).toStdString(), error);
    if (std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status) ||
        std::filesystem::is_socket(status)) {
        return Fault(0, QStringLiteral("a device, not a saved run"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Fault(0, file.errorString());
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        return Fault(0, QStringLiteral("larger than any saved run"));
    }
    return ParseCurveCsv(QString::fromUtf8(bytes));
}

}  // namespace dravosta

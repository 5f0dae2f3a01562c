#include "recorder/run_export.h"

#include <QSaveFile>
#include <cmath>

namespace dravosta {

namespace {

// Decimals of each kind of value: a volt to a tenth of a millivolt (an input's step is 4.9 mV,
// the output's 19.6 mV), a milliampere likewise across the 1 kΩ, and a second to the millisecond.
constexpr int kVoltDecimals = 4;
constexpr int kMilliampereDecimals = 4;
constexpr int kSecondDecimals = 3;

struct AxisUnits {
    const char* x;
    const char* y;
    int xDecimals;
    int yDecimals;
};

// What each run plots (see recorder.h): run 1 input 1 against the output, run 2 input 2 against
// input 1, run 3 output minus input 1 (mA across 1 kΩ) against input 1, run 5 input 1 against time.
AxisUnits AxesOf(int mode) {
    switch (mode) {
        case 3:
            return {"V", "mA", kVoltDecimals, kMilliampereDecimals};
        case 5:
            return {"s", "V", kSecondDecimals, kVoltDecimals};
        default:
            return {"V", "V", kVoltDecimals, kVoltDecimals};
    }
}

// A fixed-point number with an ASCII minus and `decimalPoint`, never a group separator. A value
// that rounds to zero has no sign, and one that is not finite is a missing value.
QString Number(double value, int decimals, const QString& decimalPoint) {
    // An empty field is what the reader takes for a missing value, whereas it refuses "nan" or
    // "inf" and the file with it.
    if (!std::isfinite(value)) {
        return {};
    }
    QString text = QString::number(value, 'f', decimals);
    // True when only zeros and the point follow the minus. -0.00004 at four decimals gives
    // "-0.0000": five zeros and one point make 6, the size 7 less 1. "-0.0001" counts 5 and keeps
    // its sign. The test looks for '.', so it has to come before the point is replaced.
    if (text.startsWith(u'-') && text.count(u'0') + text.count(u'.') == text.size() - 1) {
        text.remove(0, 1);  // "-0.0000"
    }
    if (decimalPoint != QLatin1String(".")) {
        text.replace(u'.', decimalPoint);
    }
    return text;
}

QString Optional(const std::optional<double>& value, int decimals, const QString& decimalPoint) {
    return value ? Number(*value, decimals, decimalPoint) : QString();
}

QString Table(const RunData& data, QChar separator, const QString& decimalPoint) {
    const AxisUnits axes = AxesOf(data.mode);
    QString out = RunColumnNames(data.mode).join(separator);
    out += u'\n';
    out.reserve(static_cast<qsizetype>(data.points.size() + 1) * 80);
    const auto raw = [](const std::optional<std::int32_t>& value) {
        return value ? QString::number(*value) : QString();
    };
    for (const RunPoint& point : data.points) {
        const QString fields[] = {
            Number(point.timeS, kSecondDecimals, decimalPoint),
            QString::number(point.output),
            Number(point.OutputVolts(), kVoltDecimals, decimalPoint),
            raw(point.raw1),
            Optional(RunPoint::InputVolts(point.raw1), kVoltDecimals, decimalPoint),
            raw(point.raw2),
            Optional(RunPoint::InputVolts(point.raw2), kVoltDecimals, decimalPoint),
            Optional(point.x, axes.xDecimals, decimalPoint),
            Optional(point.y, axes.yDecimals, decimalPoint),
            QString(QChar(point.Real() ? u'1' : u'0')),
        };
        bool first = true;
        for (const QString& field : fields) {
            if (!first) {
                out += separator;
            }
            out += field;
            first = false;
        }
        out += u'\n';
    }
    return out;
}

}  // namespace

QStringList RunColumnNames(int mode) {
    const AxisUnits axes = AxesOf(mode);
    return {QStringLiteral("time_s"),
            QStringLiteral("output"),
            QStringLiteral("output_V"),
            QStringLiteral("input1_raw"),
            QStringLiteral("input1_V"),
            QStringLiteral("input2_raw"),
            QStringLiteral("input2_V"),
            QStringLiteral("x_") + QLatin1String(axes.x),
            QStringLiteral("y_") + QLatin1String(axes.y),
            QStringLiteral("real")};
}

QString RunDataCsv(const RunData& data) {
    return Table(data, u',', QStringLiteral("."));
}

QString RunDataTabSeparated(const RunData& data, const QLocale& numbers) {
    return Table(data, u'\t', numbers.decimalPoint());
}

QString RunKindName(int mode) {
    switch (mode) {
        case 1:
            return QStringLiteral("output");
        case 2:
            return QStringLiteral("transfer");
        case 3:
            return QStringLiteral("current");
        case 5:
            return QStringLiteral("time");
        default:
            return QStringLiteral("run");
    }
}

QString SuggestedFileName(const RunData& data, const QString& extension) {
    const QDateTime started = data.started.isValid() ? data.started : QDateTime::currentDateTime();
    return QStringLiteral("dravosta-%1-%2.%3")
        .arg(RunKindName(data.mode), started.toString(QStringLiteral("yyyyMMdd-HHmmss")),
             extension);
}

QString WriteWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    const auto reason = [&file] {
        const QString text = file.errorString();
        return text.isEmpty() ? QStringLiteral("Unknown error") : text;
    };
    // Unbuffered, so that a write the disk takes only in part shows here and not as a silently
    // shorter file at commit(); the rest is written again, which then gives the reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return reason();
    }
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString why = reason();
            file.cancelWriting();
            return why;
        }
        done += written;
    }
    // Renames the finished copy over the old file; until then the old file is untouched.
    if (!file.commit()) {
        return reason();
    }
    return {};
}

QString SaveRunCsv(const RunData& data, const QString& path) {
    return WriteWholeFile(path, RunDataCsv(data).toUtf8());
}

}  // namespace dravosta

// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/run_import.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <future>

#include "recorder/run_export.h"
#include "tests/support/sample_runs.h"
#include "tests/support/temp_dir.h"

namespace dravosta {
namespace {

// A transfer run: input 2 against input 1, x never the output.
Curve TransferRun() {
    Curve run = test::ResistorSweep();
    run.kind = RunKind::Transfer;
    for (CurvePoint& point : run.points) {
        point.raw2 = 1023 - *point.raw1;
        point.x = CurvePoint::InputVolts(point.raw1);
        point.y = CurvePoint::InputVolts(point.raw2);
    }
    return run;
}

Curve CurrentRunWithAGap() {
    Curve run = test::ResistorSweep();
    run.kind = RunKind::Current;
    for (CurvePoint& point : run.points) {
        point.x = CurvePoint::InputVolts(point.raw1);
        point.y = point.OutputVolts() - *point.x;
    }
    run.points[7].raw1.reset();
    run.points[7].x.reset();
    run.points[7].y.reset();
    return run;
}

// The file as the version before the `kind` column wrote it.
QString WithoutKindColumn(const QString& csv) {
    QStringList lines = csv.split(u'\n');
    for (QString& line : lines) {
        line.truncate(line.lastIndexOf(u','));
    }
    return lines.join(u'\n');
}

void ExpectSamePoints(const Curve& read, const Curve& written) {
    ASSERT_EQ(read.points.size(), written.points.size());
    for (std::size_t i = 0; i < read.points.size(); ++i) {
        const CurvePoint& a = read.points[i];
        const CurvePoint& b = written.points[i];
        EXPECT_NEAR(a.timeS, b.timeS, 0.0005) << i;
        EXPECT_EQ(a.output, b.output) << i;
        EXPECT_EQ(a.raw1, b.raw1) << i;
        EXPECT_EQ(a.raw2, b.raw2) << i;
        ASSERT_EQ(a.Real(), b.Real()) << i;
        if (a.Real()) {
            EXPECT_NEAR(*a.x, *b.x, 0.00005) << i;
            EXPECT_NEAR(*a.y, *b.y, 0.00005) << i;
        }
    }
}

TEST(RunImport, ReadsBackWhatWasSavedOfEveryKindInBothVersions) {
    const struct {
        const char* name;
        Curve run;
    } rows[] = {
        {"output sweep", test::ResistorSweep()},
        {"transfer", TransferRun()},
        {"current with a gap", CurrentRunWithAGap()},
        {"time", test::TimeRecording()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString csv = CurveCsv(row.run);
        for (const QString& text :
             {csv, WithoutKindColumn(csv), QString(csv).replace("\n", "\r\n")}) {
            const CurveFile file = ParseCurveCsv(text);
            ASSERT_TRUE(file.Ok()) << file.line << ": " << file.error.toStdString();
            EXPECT_EQ(file.curve.kind, row.run.kind);
            ExpectSamePoints(file.curve, row.run);
        }
    }
}

TEST(RunImport, RefusesWhatIsNoSavedRunAndSaysWhere) {
    const QString good = CurveCsv(test::ResistorSweep());
    const QStringList lines = good.split(u'\n');
    const auto replaced = [&lines](int index, const QString& line) {
        QStringList copy = lines;
        copy[index] = line;
        return copy.join(u'\n');
    };
    const struct {
        const char* name;
        QString text;
        int line;
    } rows[] = {
        {"empty", "", 0},
        {"another table", "a,b,c\n1,2,3\n", 1},
        {"a field short", replaced(3, "0.200,2,0.0392,10,0.0489,0,0.0000,0.0392,0.0489,1"), 4},
        {"a word for a time",
         replaced(2, "soon,1,0.0196,10,0.0489,0,0.0000,0.0196,0.0489,1,output"), 3},
        {"an output above 255",
         replaced(5, "0.4,256,5.0196,10,0.0489,0,0.0000,5.0196,0.0489,1,output"), 6},
        {"a real point without y", replaced(2, "0.1,1,0.0196,10,0.0489,0,0.0000,0.0196,,1,output"),
         3},
        {"an unknown kind", replaced(2, "0.1,1,0.0196,10,0.0489,0,0.0000,0.0196,0.0489,1,sweep"),
         3},
        {"a kind against the units",
         replaced(2, "0.1,1,0.0196,10,0.0489,0,0.0000,0.0196,0.0489,1,time"), 3},
        // Values no run of the interface can hold.
        {"1e308 for a voltage",
         replaced(2, "0.1,1,0.0196,10,0.0489,0,0.0000,0.0196,1e308,1,output"), 3},
        {"nan for input2_V", replaced(3, "0.2,2,0.0392,10,0.0489,0,nan,0.0392,0.0489,1,output"), 4},
        {"a count beyond 1023",
         replaced(2, "0.1,1,0.0196,1024,0.0489,0,0.0000,0.0196,0.0489,1,output"), 3},
        {"a voltage beyond a 5.5 V supply",
         replaced(2, "0.1,1,0.0196,10,0.0489,0,0.0000,0.0196,6.5,1,output"), 3},
        {"an old file whose x is neither",
         WithoutKindColumn(replaced(2, "0.1,1,0.0196,10,0.0489,0,0.0000,3.0,0.0489,1,x")), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CurveFile file = ParseCurveCsv(row.text);
        EXPECT_FALSE(file.Ok());
        EXPECT_EQ(file.line, row.line) << file.error.toStdString();
    }
}

// The notes stand in comment lines before the header; a run without notes writes none.
TEST(RunImport, NotesRoundTripThroughTheHeaderComment) {
    Curve run = test::ResistorSweep();
    EXPECT_TRUE(CurveCsv(run).startsWith("time_s,")) << "today's file for a run without notes";
    run.notes = QStringLiteral("1 kΩ, 5 %\n\n# not a header, \"quoted\", a,b\nlast line ");
    const QString csv = CurveCsv(run);
    EXPECT_TRUE(csv.startsWith("# notes: 1 kΩ, 5 %\n# notes: \n# notes: # not a header"));
    const CurveFile file = ParseCurveCsv(csv);
    ASSERT_TRUE(file.Ok()) << file.error.toStdString();
    EXPECT_EQ(file.curve.notes, run.notes);
    EXPECT_EQ(file.curve.points.size(), run.points.size());
    EXPECT_EQ(CurveCsv(file.curve), csv);

    // A carriage return, as a spreadsheet saves lines, is no part of a note.
    QString crlf = csv;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    EXPECT_EQ(ParseCurveCsv(crlf).curve.notes, run.notes);

    // Other comments are skipped, and a fault's line is still the file's.
    QStringList lines = (QStringLiteral("# written by hand\n") + csv).split(u'\n');
    lines[6] = QStringLiteral("soon,1,0.0196,10,0.0489,0,0.0000,0.0196,0.0489,1,output");
    const CurveFile faulty = ParseCurveCsv(lines.join(u'\n'));
    EXPECT_FALSE(faulty.Ok());
    EXPECT_EQ(faulty.line, 7);
    EXPECT_EQ(ParseCurveCsv(QStringLiteral("# notes: only\n")).line, 0);
    EXPECT_EQ(ParseCurveCsv(QStringLiteral("# notes: x\na,b\n")).line, 2);
}

TEST(RunImport, AFileThatCannotBeReadSaysWhy) {
    QTemporaryDir folder;
    const CurveFile file = LoadCurveCsv(folder.filePath("missing.csv"));
    EXPECT_FALSE(file.Ok());
    EXPECT_EQ(file.line, 0);
    EXPECT_FALSE(file.error.isEmpty());
}

// Every reader of the program goes through ReadRegularFile: what is no regular file is refused
// before a byte is read, so that nothing blocks and nothing grows.
TEST(RunImport, OnlyARegularFileWithinTheBoundIsRead) {
    const test::TempDir dir;
    const std::string file = dir / "run.csv";
    ASSERT_TRUE(WriteWholeFile(QString::fromStdString(file), "0123456789").isEmpty());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    using Outcome = FileBytes::Outcome;
    const struct {
        std::string path;
        qint64 bound;
        Outcome outcome;
        QString error;
    } rows[] = {
        {file, 10, Outcome::Read, ""},
        {dir / "link", 10, Outcome::Read, ""},
        {file, 9, Outcome::TooLarge, "larger than 9 bytes"},
        {dir / "fifo", 10, Outcome::NotAFile, "a pipe"},
        {dir / "zero", 10, Outcome::NotAFile, "a device"},
        {dir.str(), 10, Outcome::NotAFile, "a folder"},
        {dir / "missing", 10, Outcome::Failed, "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // On a thread of its own, so that a reader that blocks fails the test instead of hanging.
        auto reading = std::async(std::launch::async, [&row] {
            return ReadRegularFile(QString::fromStdString(row.path), row.bound);
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ::close(::open(row.path.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "blocked";
        }
        const FileBytes read = reading.get();
        EXPECT_EQ(read.outcome, row.outcome);
        EXPECT_EQ(read.error, row.error);
        EXPECT_EQ(read.bytes, row.outcome == Outcome::Read ? QByteArray("0123456789") : "");
    }
    // And a saved run that is no file is refused as no saved run.
    EXPECT_EQ(LoadCurveCsv(QString::fromStdString(dir / "zero")).error,
              "a device, not a saved run");
}

}  // namespace
}  // namespace dravosta

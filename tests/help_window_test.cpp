// SPDX-License-Identifier: GPL-3.0-or-later
// F1's manual: the user guide drawn in a window of the program's own, with the pictures that are
// there and without those that are not, and never handed to another program; and the "±" that it
// explains, explained where it is shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include "panel/curve_legend.h"
#include "panel/figures_row.h"
#include "panel/help_window.h"
#include "panel/main_window.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

// The names of the images in `document`, in their order, and the anchors it has.
struct Contents {
    QStringList images;
    QStringList anchors;
};

Contents ContentsOf(const QTextDocument& document) {
    Contents contents;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (int i = 0; format.isImageFormat() && i < it.fragment().length(); ++i) {
                contents.images << format.toImageFormat().name();
            }
            contents.anchors << format.anchorNames();
        }
    }
    contents.anchors.removeDuplicates();
    return contents;
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(HelpWindow, DrawsTheMarkdownWithThePicturesThatAreThereAndLeavesOutTheRest) {
    const TempDir folder;
    const QDir dir(QString::fromStdString(folder.str()));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("docs")));
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("docs/there.png"))));
    const QString readme = dir.filePath(QStringLiteral("README.md"));
    Write(readme,
          "# Dravosta\n\nRecords **curves**.\n\n![The window](docs/there.png)\n\n"
          "Between ![gone](docs/missing.png) the pictures ![remote](https://example.com/a.png)\n\n"
          "| Key | What it does |\n|---|---|\n| F1 | Opens this README |\n\n"
          "See [Reading a curve](#reading-a-curve).\n\n## Reading a curve\n\nThe cursor.\n");

    HelpWindow help;
    EXPECT_EQ(help.objectName(), QStringLiteral("HelpWindow"));
    ASSERT_TRUE(help.Load(readme));
    EXPECT_EQ(help.File(), readme);
    const QTextDocument& document = help.Document();
    const QString text = document.toPlainText();
    for (const char* shown : {"Records curves.", "Opens this README", "Reading a curve"}) {
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown;
    }
    EXPECT_FALSE(text.contains(QLatin1String("**"))) << "drawn, not shown as Markdown";
    EXPECT_FALSE(text.contains(QLatin1String("|---|")));
    EXPECT_TRUE(text.contains(QLatin1String("Between  the pictures"))) << text.toStdString();

    const Contents contents = ContentsOf(document);
    EXPECT_EQ(contents.images, QStringList{QStringLiteral("docs/there.png")});
    EXPECT_EQ(text.count(QChar::ObjectReplacementCharacter), 1);
    const QImage loaded =
        document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("docs/there.png")))
            .value<QImage>();
    EXPECT_EQ(loaded.size(), picture.size());
    EXPECT_TRUE(contents.anchors.contains(QStringLiteral("reading-a-curve")))
        << contents.anchors.join(u' ').toStdString();

    // A link to a heading scrolls to it; one to anywhere else goes nowhere.
    help.resize(320, 120);
    help.show();
    auto* browser = help.findChild<QTextBrowser*>(QStringLiteral("HelpText"));
    ASSERT_NE(browser, nullptr);
    QScrollBar* scroll = browser->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "too short to scroll";
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.com/#reading-a-curve")));
    EXPECT_EQ(scroll->value(), 0);
    emit browser->anchorClicked(QUrl(QStringLiteral("#reading-a-curve")));
    EXPECT_GT(scroll->value(), 0);
    EXPECT_EQ(help.Document().toPlainText(), text) << "still the manual";
}

TEST(HelpWindow, KeepsWhatItShowsWhenAFileCannotBeRead) {
    const TempDir folder;
    const QString readme = QString::fromStdString(folder / "README.md");
    Write(readme, "# The manual\n");
    HelpWindow help;
    ASSERT_TRUE(help.Load(readme));
    EXPECT_FALSE(help.Load(QString::fromStdString(folder / "missing.md")));
    EXPECT_FALSE(help.Load(QString::fromStdString(folder.str())));
    EXPECT_EQ(help.File(), readme);
    EXPECT_EQ(help.Document().toPlainText(), QStringLiteral("The manual"));
}

// Hands every URL the program asks the desktop to open to this test instead.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
        }
    }
    ~UrlCatcher() override {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }
    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened << url; }
};

// Each picture `markdown` names is drawn: none is left out, and each loads as an image.
void ExpectEveryPicture(const QTextDocument& document, const QString& markdown) {
    const QStringList images = ContentsOf(document).images;
    EXPECT_EQ(images.size(), markdown.count(QLatin1String("![")));
    for (const QString& image : images) {
        EXPECT_FALSE(
            document.resource(QTextDocument::ImageResource, QUrl(image)).value<QImage>().isNull())
            << image.toStdString();
    }
}

QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(HelpWindow, F1OpensTheGuideInTheProgramsOwnWindowOnce) {
    RecordingLink link;
    MessageBoxWatcher boxes;
    SimPort com2{2};
    UrlCatcher desktop;
    MainWindow window(link);
    window.Load();
    const QString file = HelpFile();
    ASSERT_FALSE(file.isEmpty()) << "the build puts the guide beside the program";
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("guide.md"));

    auto* f1 = window.findChild<QAction*>(QStringLiteral("HelpAction"));
    ASSERT_NE(f1, nullptr);
    f1->trigger();
    const QList<HelpWindow*> helps = window.findChildren<HelpWindow*>();
    ASSERT_EQ(helps.size(), 1);
    HelpWindow* help = helps.front();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->File(), file);
    const QString text = help->Document().toPlainText();
    EXPECT_TRUE(text.startsWith(QLatin1String("Dravosta user guide\n")))
        << text.left(80).toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("./check"))) << "the guide, not the README";
    // The build copies the guide's pictures beside it, so each one is there.
    ExpectEveryPicture(help->Document(), Read(file));

    help->close();
    f1->trigger();
    EXPECT_EQ(window.findChildren<HelpWindow*>().size(), 1) << "the same window, shown again";
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.front().toString().toStdString();
    EXPECT_TRUE(boxes.Seen().empty());
}

// The install rules put the guide where the installed program looks for it, with its pictures
// and the README it links to.
TEST(HelpWindow, TheInstalledProgramShowsTheInstalledGuideAndItsLinkToTheReadme) {
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty());
    const TempDir folder;
    const QString prefix = QString::fromStdString(folder / "usr");
    QProcess install;
    install.start(cmake, {QStringLiteral("--install"),
                          QFileInfo(QStringLiteral(DRAVOSTA_BINARY)).absolutePath(),
                          QStringLiteral("--prefix"), prefix, QStringLiteral("--component"),
                          QStringLiteral("program")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString file = HelpFile(prefix + QStringLiteral("/bin"));
    EXPECT_EQ(file, prefix + QStringLiteral("/share/doc/dravosta/docs/guide.md"));
    HelpWindow help;
    ASSERT_TRUE(help.Load(file));
    ExpectEveryPicture(help.Document(), Read(file));

    // "Building a board" leads to the README's hardware, and Alt+Left back to the guide.
    help.resize(320, 200);
    help.show();
    help.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    auto* browser = help.findChild<QTextBrowser*>(QStringLiteral("HelpText"));
    ASSERT_NE(browser, nullptr);
    emit browser->anchorClicked(QUrl(QStringLiteral("../README.md#build-your-own-interface")));
    EXPECT_EQ(help.File(), prefix + QStringLiteral("/share/doc/dravosta/README.md"));
    EXPECT_GT(browser->verticalScrollBar()->value(), 0) << "at its heading";
    ExpectEveryPicture(help.Document(), Read(help.File()));
    QTest::keyClick(browser, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(help.File().toStdString(), file.toStdString());
    EXPECT_TRUE(help.Document().toPlainText().startsWith(QLatin1String("Dravosta user guide")));
}

TEST(UncertaintyHelp, TheFiguresRowAndTheLegendSayWhatThePlusMinusMeans) {
    const QString meaning =
        QStringLiteral("the true value lies within this range in about 95 of 100 measurements");
    FiguresRow row;
    auto* figures = row.findChild<QLabel*>(QStringLiteral("Figures"));
    ASSERT_NE(figures, nullptr);
    row.SetFigures(QStringLiteral("U at 1 mA: 1.715 ± 0.003 V"));
    EXPECT_TRUE(figures->toolTip().startsWith(QStringLiteral("U at 1 mA: 1.715 ± 0.003 V\n")));
    EXPECT_TRUE(figures->toolTip().contains(meaning)) << figures->toolTip().toStdString();
    row.SetFigures(QString());
    EXPECT_TRUE(figures->toolTip().isEmpty());

    CurveLegend legend;
    legend.SetEntries({{0, QStringLiteral("green"), Qt::black, QStringLiteral("2.014 ± 0.003 V")},
                       {3, QStringLiteral("old"), Qt::blue, QStringLiteral("2.014 V")}});
    ASSERT_NE(legend.EntryWidget(0), nullptr);
    ASSERT_NE(legend.EntryWidget(3), nullptr);
    EXPECT_TRUE(legend.EntryWidget(0)->toolTip().contains(meaning));
    EXPECT_FALSE(legend.EntryWidget(3)->toolTip().contains(meaning)) << "no ± to explain";
}

}  // namespace
}  // namespace dravosta::test

#include "help_window_test.moc"

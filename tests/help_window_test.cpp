// SPDX-License-Identifier: GPL-3.0-or-later
// F1's manual: the README drawn in a window of the program's own, with the pictures that are
// there and without those that are not, and never handed to another program.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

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

TEST(HelpWindow, F1OpensTheReadmeInTheProgramsOwnWindowOnce) {
    RecordingLink link;
    MessageBoxWatcher boxes;
    SimPort com2{2};
    UrlCatcher desktop;
    MainWindow window(link);
    window.Load();
    const QString file = HelpFile();
    ASSERT_FALSE(file.isEmpty()) << "the build puts the README beside the program";
    QFile readme(file);
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(readme.readAll());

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
    EXPECT_TRUE(text.startsWith(QLatin1String("Dravosta\n"))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("records characteristic curves")));
    // The build copies the README's pictures beside it, so each one is there.
    EXPECT_EQ(ContentsOf(help->Document()).images.size(), markdown.count(QLatin1String("![")));

    help->close();
    f1->trigger();
    EXPECT_EQ(window.findChildren<HelpWindow*>().size(), 1) << "the same window, shown again";
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.front().toString().toStdString();
    EXPECT_TRUE(boxes.Seen().empty());
}

}  // namespace
}  // namespace dravosta::test

#include "help_window_test.moc"

// Where the program finds its templates and its manual, beside itself or installed under
// <prefix>/share/kovameldungen, and the help command of each window opening the manual at the
// window's topic.
#include "app_fixture.h"

#include "app/HelpWindow.h"
#include "app/Platform.h"
#include "registrations/DBView.h"
#include "registrations/Meldung.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <functional>

namespace kova::app::test {
namespace {

void MakeFolder(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

void WriteFile(const QString& path, const QByteArray& bytes) {
    MakeFolder(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every anchor name a text document offers to scroll to.
QSet<QString> AnchorNames(const QTextDocument& document) {
    QSet<QString> names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames()) names.insert(name);
        }
    }
    return names;
}

// A program folder "<root>/prefix/bin" and what lies beside it or under "<root>/prefix/share".
struct TLayoutCase {
    const char* name;
    bool beside;     // Vorlagen/ and Handbuch/index.html beside the program
    bool installed;  // the same under ../share/kovameldungen
    const char* expectedTemplates;  // relative to the prefix
    const char* expectedManual;     // relative to the prefix; empty: none found
};

const TLayoutCase kLayouts[] = {
    {"build tree or copied folder", true, false, "bin/Vorlagen/", "bin/Handbuch/index.html"},
    {"installed", false, true, "share/kovameldungen/Vorlagen/", "share/kovameldungen/Handbuch/index.html"},
    {"beside wins over installed", true, true, "bin/Vorlagen/", "bin/Handbuch/index.html"},
    {"nothing there", false, false, "bin/Vorlagen/", ""},
};

TEST(InstalledLayout, FindsTemplatesAndManualBesideTheProgramOrUnderShare) {
    for (const TLayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString prefix = root.filePath(QStringLiteral("prefix"));
        const QString bin = prefix + QStringLiteral("/bin");
        MakeFolder(bin);
        if (c.beside) {
            MakeFolder(bin + QStringLiteral("/Vorlagen"));
            WriteFile(bin + QStringLiteral("/Handbuch/index.html"), "<html></html>");
        }
        if (c.installed) {
            MakeFolder(prefix + QStringLiteral("/share/kovameldungen/Vorlagen"));
            WriteFile(prefix + QStringLiteral("/share/kovameldungen/Handbuch/index.html"), "<html></html>");
        }
        EXPECT_EQ(TemplatesFolderFor(bin), prefix + QChar(u'/') + QString::fromLatin1(c.expectedTemplates));
        const QString manual = QString::fromLatin1(c.expectedManual);
        EXPECT_EQ(ManualFileFor(bin), manual.isEmpty() ? QString() : prefix + QChar(u'/') + manual);
    }
}

TEST(InstalledLayout, AManualFolderWithoutItsStartPageIsNoManual) {
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    MakeFolder(bin + QStringLiteral("/Handbuch"));
    WriteFile(root.filePath(QStringLiteral("share/kovameldungen/Handbuch/index.html")), "<html></html>");
    // The folder beside the program is taken as it is; its missing page is not looked for below.
    EXPECT_EQ(ManualFileFor(bin), QString());
}

TEST(InstalledLayout, OwnTemplatesGoToTheUsersFolderUnlessTheProgramsFolderTakesThem) {
    const QString user = UserTemplatesFolder();
    EXPECT_EQ(user, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vorlagen/"));

    // The test program has no templates folder beside it: the user's own folder takes new
    // templates, and the catalogue lists the program's folder first, then the user's own.
    ASSERT_FALSE(QFileInfo::exists(TemplatesFolder()));
    EXPECT_EQ(WritableTemplatesFolder(), user);
    EXPECT_EQ(TemplateFolders(), (QStringList{TemplatesFolder(), user}));

    // A redirected folder (as the template tests use) is the only one listed and the one written to.
    QTemporaryDir own;
    const QString before = SetTemplatesFolder(own.path());
    EXPECT_EQ(TemplateFolders(), QStringList{own.path() + QChar(u'/')});
    EXPECT_EQ(WritableTemplatesFolder(), own.path() + QChar(u'/'));
    (void)SetTemplatesFolder(before);
}

TEST(Manual, OffersEveryTopicTheWindowsAskForAndEveryLinkLeadsSomewhere) {
    QFile file(QStringLiteral(KOVA_MANUAL_DIR "/index.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << KOVA_MANUAL_DIR;
    const QString html = QString::fromUtf8(file.readAll());
    QTextDocument document;
    document.setHtml(html);
    const QSet<QString> anchors = AnchorNames(document);
    for (const QString& topic : {kHelpTopicMainWindow, kHelpTopicListWindow, kHelpTopicEntryForm}) {
        EXPECT_TRUE(anchors.contains(topic)) << topic.toStdString();
    }
    const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    int links = 0;
    for (auto it = link.globalMatch(html); it.hasNext(); ++links) {
        const QString target = it.next().captured(1);
        EXPECT_TRUE(anchors.contains(target)) << "link to a missing topic #" << target.toStdString();
    }
    EXPECT_GT(links, 10);
}

// The help command of each window with its topic in the manual.
struct THelpCase {
    const char* window;
    std::function<QWidget*()> form;
    const QString& topic;
};

class HelpCommand : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(manual_.isValid());
        WriteFile(manual_.filePath(QStringLiteral("index.html")), "<html><body>Handbuch</body></html>");
        Start({});
    }
    void TearDown() override {
        (void)SetManualFolder(QString());
        AppFixture::TearDown();
    }

    static std::vector<THelpCase> Cases() {
        return {
            {"main window", [] { return static_cast<QWidget*>(FormMain); }, kHelpTopicMainWindow},
            {"list window", [] { return static_cast<QWidget*>(FormDatabase); }, kHelpTopicListWindow},
            {"entry form", [] { return static_cast<QWidget*>(FormMeldung); }, kHelpTopicEntryForm},
        };
    }

    static void PressHelp(QWidget& form) {
        QAction* help = form.findChild<QAction*>(QStringLiteral("Hilfe2"));
        ASSERT_NE(help, nullptr);
        ASSERT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
        help->trigger();
    }

    static QList<THelpWindow*> HelpWindows(QWidget& form) {
        return form.findChildren<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    }

    QTemporaryDir manual_;
};

TEST_F(HelpCommand, OpensTheManualAtTheWindowsTopicInAWindowOfItsOwn) {
    (void)SetManualFolder(manual_.path());
    const QUrl page = QUrl::fromLocalFile(manual_.filePath(QStringLiteral("index.html")));
    for (const THelpCase& c : Cases()) {
        SCOPED_TRACE(c.window);
        QWidget* form = c.form();
        ASSERT_NE(form, nullptr);
        PressHelp(*form);
        const QList<THelpWindow*> windows = HelpWindows(*form);
        ASSERT_EQ(windows.size(), 1);
        THelpWindow& help = *windows.front();
        EXPECT_TRUE(help.isVisible());
        EXPECT_TRUE(help.isWindow());  // not drawn into the form it belongs to
        EXPECT_EQ(help.Browser().source().fragment(), c.topic);
        EXPECT_EQ(help.Browser().source().adjusted(QUrl::RemoveFragment), page);
        EXPECT_TRUE(help.Browser().toPlainText().contains(QStringLiteral("Handbuch")));

        // Asking again reuses the open window.
        PressHelp(*form);
        EXPECT_EQ(HelpWindows(*form).size(), 1);
        help.close();
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(HelpCommand, TheF1KeyInTheActiveWindowOpensItsTopic) {
    (void)SetManualFolder(manual_.path());
    for (const THelpCase& c : Cases()) {
        SCOPED_TRACE(c.window);
        QWidget& form = *c.form();
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_F1);
        const QList<THelpWindow*> windows = HelpWindows(form);
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows.front()->Browser().source().fragment(), c.topic);
        windows.front()->close();
        form.hide();
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(HelpCommand, WithoutAManualEachWindowReportsTheMissingHelpFile) {
    QTemporaryDir empty;
    (void)SetManualFolder(empty.path());
    ASSERT_FALSE(QFileInfo::exists(HelpFileName()));
    for (const THelpCase& c : Cases()) {
        SCOPED_TRACE(c.window);
        messages_.clear();
        PressHelp(*c.form());
        EXPECT_TRUE(HelpWindows(*c.form()).isEmpty());
        ASSERT_EQ(messages_.size(), 1U);
        EXPECT_EQ(messages_[0].title, QStringLiteral("Keine Hilfe"));
        EXPECT_EQ(messages_[0].text,
                  QStringLiteral("Hilfedatei \r\"") + HelpFileName() + QStringLiteral("\"\r nicht verfügbar."));
    }
}

} // namespace
} // namespace kova::app::test

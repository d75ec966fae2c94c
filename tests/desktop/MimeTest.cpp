#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

#include "Dictionary.h"
#include "DictionaryFile.h"

// The shared-mime-info file, installed into a data folder of its own and compiled there by
// update-mime-database as the package's trigger does, seen through Qt's MIME database.
namespace {

class MimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir data;
        const QString packages = data.filePath(QStringLiteral("mime/packages"));
        ASSERT_TRUE(QDir().mkpath(packages));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(TVG_MIME_XML), packages + QStringLiteral("/tvgedit.xml")));
        QProcess update;
        update.start(QStringLiteral("update-mime-database"),
                     {data.filePath(QStringLiteral("mime"))});
        ASSERT_TRUE(update.waitForFinished(60000)) << "update-mime-database is not installed";
        ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
        // Ours first, then the system's, which defines the types ours falls back on.
        const QByteArray dirs = QFile::encodeName(data.path()) + ":/usr/local/share:/usr/share";
        setenv("XDG_DATA_DIRS", dirs.constData(), 1);
        setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);
        dir_ = data.path();
    }
    static QString dir_;
};

QString MimeTest::dir_;

const QString kType = QStringLiteral("application/x-tivonga-dictionary");

TEST_F(MimeTest, ADictionaryIsKnownByItsNameAndByItsFirstLine) {
    QMimeDatabase mime;
    EXPECT_EQ(
        mime.mimeTypeForFile(QStringLiteral("slovar.tvg"), QMimeDatabase::MatchExtension).name(),
        kType);
    // A saved dictionary without its extension: the scrambled header says what it is.
    Dictionary dictionary;
    dictionary.Append(5, "\xCA\xCE\xD2;x");
    const QString path = dir_ + QStringLiteral("/saved-without-extension");
    ASSERT_TRUE(WriteDictionaryFile(path, dictionary, [](const QString&) {}));
    EXPECT_EQ(mime.mimeTypeForFile(path, QMimeDatabase::MatchContent).name(), kType);
    EXPECT_EQ(mime.mimeTypeForData(QByteArray("X\\\r\n")).name(), kType);  // an empty one
    EXPECT_NE(mime.mimeTypeForData(QByteArray("OK\r\nplain text\r\n")).name(), kType);
    EXPECT_EQ(mime.mimeTypeForName(kType).comment(), QStringLiteral("Tivonga dictionary"));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// What a reader finds in a PDF: its text as poppler's pdftotext extracts it, its page count and
// paper as pdfinfo reports them. Both come with poppler-utils, which tools/setup.sh installs.
#ifndef DRAVOSTA_TESTS_SUPPORT_PDF_TEXT_H
#define DRAVOSTA_TESTS_SUPPORT_PDF_TEXT_H

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace dravosta::test {

struct PdfText {
    QString error;  // why the file could not be read; empty when it was
    QString text;
    int pages = 0;
    QString paper;  // pdfinfo's "Page size" line, e.g. "595.276 x 841.89 pts (A4)"
};

inline QString RunTool(const QString& program, const QStringList& arguments, QString& error) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("%1 failed (%2; is poppler-utils installed?): %3")
                    .arg(program, process.errorString(),
                         QString::fromUtf8(process.readAllStandardError()));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline PdfText ReadPdf(const QString& path) {
    PdfText pdf;
    pdf.text = RunTool(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")},
                       pdf.error);
    if (!pdf.error.isEmpty()) {
        return pdf;
    }
    const QString info = RunTool(QStringLiteral("pdfinfo"), {path}, pdf.error);
    static const QRegularExpression pages(QStringLiteral(R"(^Pages:\s+(\d+)$)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression paper(QStringLiteral(R"(^Page size:\s+(.*)$)"),
                                          QRegularExpression::MultilineOption);
    pdf.pages = pages.match(info).captured(1).toInt();
    pdf.paper = paper.match(info).captured(1);
    return pdf;
}

}  // namespace dravosta::test

#endif

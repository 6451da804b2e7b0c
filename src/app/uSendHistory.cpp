/*
 * Keeps a history of sent texts for a plain-text box, stored as a JSON array of strings in a file.
 * FiPos points into FEntries, and a value equal to its size means the draft being typed. Up and
 * Down on the box's first or last line step through the history. The draft is saved when leaving
 * the last position and restored when coming back to it. Add appends a sent text, resets the
 * position to the draft and rewrites the file.
 */
#include "app/uSendHistory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>

TSendHistory::TSendHistory(QPlainTextEdit *ABox, const QString &AsFile, QObject *AParent)
    : QObject(AParent), FBox(ABox), FFile(AsFile)
{
    Load();
    // Browsing starts at the draft position, just after the newest entry.
    FiPos = static_cast<int>(FEntries.size());
    FBox->installEventFilter(this);
}

void TSendHistory::Load()
{
    if (FFile.isEmpty())
        return;
    QFile f(FFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // A damaged file starts an empty history rather than failing the window.
    for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
        if (v.isString() && !v.toString().isEmpty())
            FEntries << v.toString();
    // Only the newest kMaxEntries entries read from the file are kept.
    if (FEntries.size() > kMaxEntries)
        FEntries = FEntries.mid(FEntries.size() - kMaxEntries);
}

bool TSendHistory::Add(const QString &AsText, QString *AsError)
{
    if (AsText.isEmpty())
        return true;
    // A text equal to the newest entry is not added again, but the file is still rewritten.
    if (FEntries.isEmpty() || FEntries.last() != AsText)
        FEntries << AsText;
    // The oldest entries are dropped first.
    if (FEntries.size() > kMaxEntries)
        FEntries.remove(0, FEntries.size() - kMaxEntries);
    FiPos = static_cast<int>(FEntries.size());
    FDraft.clear();
    if (FFile.isEmpty())
        return true;
    const QByteArray bytes = QJsonDocument(QJsonArray::fromStringList(FEntries)).toJson(QJsonDocument::Indented);
    QSaveFile f(FFile);
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous history
    // file intact.
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok && AsError)
        *AsError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(FFile), f.errorString());
    return ok;
}

bool TSendHistory::Step(int AiDir)
{
    // Valid targets run from 0 to the entry count. For example, with 3 entries and FiPos 3, Up
    // saves the draft and shows entry 2, and Down from 2 shows the draft again. A Down at 3 does
    // nothing.
    const int to = FiPos + AiDir;
    if (to < 0 || to > FEntries.size())
        return false;
    if (FiPos == FEntries.size())
        FDraft = FBox->toPlainText();
    FiPos = to;
    ShowText(FiPos == FEntries.size() ? FDraft : FEntries[FiPos]);
    return true;
}

void TSendHistory::ShowText(const QString &AsText)
{
    // The box separates lines with CR when sending; it shows them as lines.
    QString shown = AsText;
    // CRLF is replaced before lone CR, so "a\r\nb" becomes one line break rather than two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FBox->setPlainText(shown);
    FBox->moveCursor(QTextCursor::End);
}

bool TSendHistory::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A read-only box keeps its normal key handling.
    if (AWatched == FBox && AEvent->type() == QEvent::KeyPress && !FBox->isReadOnly()) {
        auto *ke = static_cast<QKeyEvent *>(AEvent);
        // Any modifier other than the keypad one, such as Shift+Up, leaves the key to the box.
        if (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::KeypadModifier) {
            const QTextCursor c = FBox->textCursor();
            // Inside a text of several lines the keys move the cursor as usual.
            if (ke->key() == Qt::Key_Up && c.blockNumber() == 0) {
                Step(-1);
                // The key is consumed even when Step had nowhere to go, so the cursor does not
                // move either.
                return true;
            }
            if (ke->key() == Qt::Key_Down && c.blockNumber() == FBox->document()->blockCount() - 1) {
                Step(+1);
                return true;
            }
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

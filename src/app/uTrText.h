#pragma once
// Captions that follow the interface language. A text set with TrText is read
// from its resource string now and again after every change of language
// (TrApplyAll), so that no caption set in code stays in the language the
// window was built in. Texts put together from several parts (counts, titles
// with a number) are set again by their views on QEvent::LanguageChange.

#include <QString>

class QObject;
class QLabel;

// Sets AObj's property AsProperty ("text", "title", "toolTip",
// "windowTitle", "placeholderText", ...) to the resource string AsResId and
// remembers the pair.
void TrText(QObject *AObj, const char *AsResId, const char *AsProperty = "text");
// A label showing a resource string, for form rows and the like.
QLabel *TrLabel(const char *AsResId);
// Sets every remembered text of ARoot and of all objects below it again.
void TrApplyAll(QObject *ARoot);

#pragma once
// Every line the game prints on standard error goes through here, so that a value it names (a
// display, a file name, a program name) can never split a line or move the terminal's cursor.

#include <QByteArray>
#include <QString>

// C0, DEL and C1: the characters that never show as themselves in a line or a label.
bool isControlCharacter(char32_t character);

// The text with each control character (C0, DEL and C1) shown as '?'.
QString printableLine(QString text);
QByteArray printableLine(QByteArray text);

// Writes the text as one line on standard error, control characters shown as '?', and
// flushes it, so that the line is there even when the game ends straight after.
void sayLine(const QString& line);
void sayLine(const QByteArray& line);
void sayLine(const char* line);

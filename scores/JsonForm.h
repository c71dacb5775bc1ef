#pragma once
// The store's file as bytes: a JSON object of sections, each an object of keys holding text.
// Bytes to sections and back, with no disk, so that the form is tested and fuzzed in memory.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace JsonForm {

// What a file's bytes hold.
struct Reading
{
    bool intact = false; // the bytes are the store's form; else they are damaged
    QJsonObject sections;
    QString problem; // why the bytes are damaged, with the offset in the bytes as given
};

// An empty file holds no entries and is intact; so is any JSON object. Anything else is
// damaged: not JSON, JSON that is not an object, or more bytes than the store's limit.
Reading sectionsOf(QByteArray bytes);

// The sections as a file's bytes, which sectionsOf() reads back as they are; indented, and
// compact where indented would pass the store's limit. Empty, and the problem set, where
// even compact they would pass it.
QByteArray bytesOf(const QJsonObject& sections, QString* problem);

} // namespace JsonForm

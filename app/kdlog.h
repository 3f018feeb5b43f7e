#pragma once

#include <QString>
#include <QtGlobal>

// Routes every message of the program and of Qt through one handler that
// writes "yyyy-MM-dd hh:mm:ss.zzz TAG category: text" to the console and to a
// new UTF-8 log file per run under AppLocalDataLocation/<subDir>/logs.
void initLog(const QString &subDir = QString());

// The installed message handler; nothing else calls it.
void logMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The file of this run, empty before a successful initLog().
QString currentLogFilePath();

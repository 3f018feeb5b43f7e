#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Marks that an installer window of one product is open: a lock file held
// by the process for as long as it runs (a crashed holder's mark is taken
// over, because its process no longer exists). A second installer finds the
// mark taken and can ask the holder to come to the front: it writes to a
// file beside the lock that the holder watches.
class KdInstanceMark : public QObject
{
    Q_OBJECT

public:
    // `folder`: where the files live (created when missing); `product`: a
    // name unique to the product, made safe for a file name here.
    KdInstanceMark(const QString &folder, const QString &product, QObject *parent = nullptr);
    ~KdInstanceMark() override;

    // Takes the mark when no live process holds it. False only when another
    // live holder has it; a mark that cannot be written at all (no folder,
    // no permission) counts as taken, so it never blocks an installation.
    bool claim();
    // Asks the process holding the mark to show its window.
    void askHolderToShow();

    // The per-user folder the installer keeps its marks in.
    static QString defaultFolder();

signals:
    // Another installer of the product asked this one to show its window.
    void showRequested();

private:
    class Private;
    std::unique_ptr<Private> d;
};

// kdbench_window: the smallest Qt Widgets program that shows a window of the
// installer's size, the baseline for the installer's time to its first frame.
// Prints CLOCK_MONOTONIC in nanoseconds when its first paint event arrives.

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_painted) {
            m_painted = true;
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("first paint ns %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
        }
        QPainter(this).fillRect(rect(), Qt::white);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window;
    window.resize(600, 450);
    window.show();
    return QApplication::exec();
}

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QStackedLayout>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_stackedLayout(nullptr)
    , m_pressed(false)
    , m_dragPos(0, 0)
{
    ui->setupUi(this);
    setFixedSize(600, 450);
    setWindowFlags(Qt::FramelessWindowHint);

    m_stackedLayout = new QStackedLayout(ui->centralWidget);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::slotShowPage(int index)
{
    showPage(index);
}

void MainWindow::slotCloseApp()
{
    QCoreApplication::quit();
}

void MainWindow::showPage(int index)
{
    if (index >= 0 && index < m_stackedLayout->count())
        m_stackedLayout->setCurrentIndex(index);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragPos = event->pos();
        m_pressed = true;
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_pressed = false;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed)
        move(pos() + event->pos() - m_dragPos);
}

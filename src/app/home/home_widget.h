#pragma once

#include <QWidget>

// The signed-in entry view: starts the home state and shows the main window layout. The
// layout itself (title bar, rails, body, chat panel) comes with the home window; until
// then a plain themed page stands in its place.
class HomeWidget : public QWidget {
    Q_OBJECT
public:
    explicit HomeWidget(QWidget* parent = nullptr);

private:
    void _initHome();

    QWidget* m_body = nullptr;
};

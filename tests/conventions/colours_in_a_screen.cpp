// What scripts/check-conventions must make of a file of an area's screens: it refuses exactly the
// lines that end in "refused". The test conventions_colours reads it; nothing compiles it.

void planted() {
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;}")); // refused
    label->setStyleSheet(QStringLiteral("QLabel { color: White; }"));                 // refused
    frame->setStyleSheet(QStringLiteral("border:1px solid black;"));                  // refused
    frame->setStyleSheet(QStringLiteral("background-color: darkslategray"));          // refused
    list->setStyleSheet(QStringLiteral("selection-background-color:navy;"));          // refused
    frame->setStyleSheet(QStringLiteral("background:#fff;"));                         // refused
    frame->setStyleSheet(QStringLiteral("background:rgba(0, 0, 0, 40);"));            // refused
    frame->setStyleSheet(QStringLiteral("color:hsl(120, 50%, 50%);"));                // refused
    const QColor a("white");                                                          // refused
    const QColor b(QStringLiteral("#336699"));                                        // refused
    const QColor c = QColor(QLatin1String("red"));                                    // refused
    const QColor d = QColor::fromString(u"tomato");                                   // refused
    const QColor e{0x33, 0x66, 0x99};                                                 // refused
    const QColor f(51, 102, 153);                                                     // refused
    const QColor g = QColor::fromRgb(0x336699);                                       // refused
    const QColor h = QColor::fromHsv(200, 120, 90);                                   // refused
    const QColor i = QColor::fromHslF(0.5f, 0.5f, 0.5f);                              // refused
    const QColor j = QColor::fromCmyk(0, 0, 0, 255);                                  // refused
    const QRgb k = qRgb(12, 34, 56);                                                  // refused
    const QRgb l = qRgba(12, 34, 56, 78);                                             // refused
    m.setRgb(12, 34, 56);                                                             // refused
    n->setHsvF(0.1, 0.2, 0.3);                                                        // refused
    o.setNamedColor(QStringLiteral("white"));                                         // refused
    p.fillRect(rect(), Qt::white);                                                    // refused
    p.setPen(QColorConstants::Svg::tomato);                                           // refused
    const QRgb table[] = {0xFF336699};                                                // refused
    const QString page = QStringLiteral(R"(<style>
  body { background: #f5f7fb; }                                                      // refused
  .card { box-shadow: 0 8px 32px rgba(0,0,0,.10); color: white; }                    // refused
</style>)");
    const QString script = QStringLiteral(R"JS(document.body.style.background = '#ffffff';)JS"); // refused
}

void allowed(const QColor& fill, bool dark) {
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;}").arg(css(fill), css(fill)));
    frame->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    frame->setStyleSheet(QStringLiteral("QLabel#whiteboard{border-image:url(:/img/white.png);}"));
    label->setText(QStringLiteral("A white page, a red flag: colour words in a text are no colours"));
    const QColor primary = AppTheme::primary(dark);
    const QColor none(Qt::transparent);
    QColor copy(fill);
    QColor accent(bool dark);
    copy.setAlpha(40);
    const QColor stored = QColor::fromString(record.colour);
    p.fillRect(rect(), Qt::white); // colour: a code is black on white for every scanner
    // colour: the code's margin, white in either theme.
    p.fillRect(margin, Qt::white);
    const QString text = QStringLiteral(R"(A "raw" text: the word red, and a "(quote)") ");
        move(-20'000, 0x00CF'0000);
    const char16_t quote = u'"';
    /* QColor(51, 102, 153) in a comment,
       and "#336699" on its next line */
}

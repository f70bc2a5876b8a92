#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

// One account's row in the publishing pane: the cell (wm_PublishAccountView)
// shows the logo of the account's type and its "title(address)" on one line,
// cut at the end when too long; the row around it (wm_PublishAccountRow)
// paints the selection itself and tells the cell, whose text takes the
// selected or plain card colour. Colours are asked of the current theme each
// time the selection changes, so a row built before a theme switch follows
// the pane's reload.
class wm_PublishAccountView : public QWidget
{
    Q_OBJECT
  public:
    wm_PublishAccountView(const QString &text, const QImage &logo, const QRect &frame,
                          QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void set_selected(bool selected);
    bool emphasized() const { return m_emphasized; }
    void set_emphasized(bool emphasized) { m_emphasized = emphasized; }
    void update_text_color();

    QLabel *label() const { return m_label; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void place_label();

    QLabel *m_image_view = nullptr;
    QLabel *m_label = nullptr;
    QString m_text;
    QSize m_logo_size;
    bool m_selected = false;
    bool m_emphasized = false;
};

class wm_PublishAccountRow : public QWidget
{
    Q_OBJECT
  public:
    explicit wm_PublishAccountRow(wm_PublishAccountView *view, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void set_selected(bool selected);
    void set_emphasized(bool emphasized);
    wm_PublishAccountView *account_view() const { return m_view; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    wm_PublishAccountView *m_view;
    bool m_selected = false;
};

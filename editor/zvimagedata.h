#pragma once
// The trimap and view model. It wraps the host's image and mask without
// copying, edits the mask in place through the engine's brush and fill,
// computes alpha through the engine binding, keeps the selection and the
// undo ring, and renders the view image that the canvas draws. After every
// change it re-renders only the changed rectangle and emits updateView with
// it. It needs no widget: the window is reached only as a ZvEditorWindow.
//
// Rectangles are image pixels with inclusive corners; one whose left exceeds
// its right or whose top exceeds its bottom means "none". The region of an
// operation is the selection when there is one, else the whole image.
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

class ZvEditorWindow;
class ZvTrimapHist;

class ZvImageData : public QObject {
    Q_OBJECT
public:
    explicit ZvImageData(ZvEditorWindow* window);
    ~ZvImageData() override;

    // Binds the model to the host buffers, selects the whole image, takes the
    // first snapshot and renders the whole view (without updateView). Host
    // rows that are not a multiple of 4 bytes long are read from a copy. When
    // the view, the undo steps or that copy cannot be allocated it throws a
    // text (std::string) that says so; the mask is never written then.
    int setup(int width, int height, unsigned char* argb, int argbRowBytes, unsigned char* maskBytes,
              int maskRowBytes);
    // Re-renders rect (clipped to the image) of the view; emits nothing.
    int makeViewImage(QRect& rect);
    void deallocImage();

    // The selection when valid, else the whole image rectangle.
    QRect region() const;
    QRect imageRect() const;

    QImage* image = nullptr;  // the host's 32-bit image, only read
    QImage* mask = nullptr;   // the host's 8-bit mask, written in place
    QRect roi;                // the selection; invalid means none
    bool localCompute = false;
    int viewMode = 1;  // 0 photo, 1 trimap tint, 2 flat, 3 keep, 4 cut, 5 mask grey
    unsigned char bgColor[3] = {100, 100, 100};  // red, green, blue of the Keep and Cut views
    QImage* view = nullptr;  // what the canvas draws
    ZvTrimapHist* hist = nullptr;
    ZvEditorWindow* mainWindow;

signals:
    void updateView(QRect& rect);
    void historyStatusChange(int histStatus);

public slots:
    void setRoi(QRect& rect);
    void modeChange(QRect& rect, int mode);
    // width >= 0: one brush segment of that half width; -1: end of a stroke;
    // below -1: end of a Glimbrush stroke at p1 (local compute).
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue);
    void drawAlphaFlood(QPoint& p, int trValue);
    // Fills the region with 255 (code 1), 127 (code 2) or 0 (any other code).
    void setAlpha(int trValue);
    void setTrimapThreshold(int keepT, int cutT);
    void compute(int cmd);
    // 0 clear, 1 snapshot, 2 undo, 3 redo; always emits historyStatusChange.
    void historyRequest(int cmd);
    // The null rectangle (0, 0, -1, -1) stands for the whole image.
    void requestUpdate(QRect& rect);

private:
    void repaint(QRect rect);
    void glimbrushCompute(QPoint p);
    void showComputeMessage(const QString& text);
};

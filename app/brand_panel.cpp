/*
 * Appends the shared top and bottom rows to a dialog's vertical layout. Each function adds at the
 * layout's end, so the caller's order of calls decides where the rows stand. The labels and the
 * button are children of the window, which frees them.
 */
#include "app/brand_panel.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/program_emblem.h"

namespace qvx::app {

void AddBrandPanel(QWidget* window, QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(window);
    picture->setPixmap(ProgramEmblem(150, 66));
    row->addWidget(picture);
    auto* names = new QVBoxLayout;
    for (const QString& text : {QStringLiteral("MRV"), QStringLiteral("The Miravell")}) {
        auto* label = new QLabel(text, window);
        QFont bold = label->font();
        bold.setBold(true);
        // Sized from the label's own font: 9 points become 11.
        bold.setPointSize(bold.pointSize() + 2);
        label->setFont(bold);
        names->addWidget(label);
    }
    // The stretch keeps both names together at the top of the column.
    names->addStretch();
    row->addLayout(names);
    row->addStretch();
    layout->addLayout(row);
}

void AddOkButton(QDialog* window, QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, window, &QDialog::accept);
}

}  // namespace qvx::app

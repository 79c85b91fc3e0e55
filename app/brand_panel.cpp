#include "app/brand_panel.h"

#include <QtWidgets/QHBoxLayout>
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
        bold.setPointSize(bold.pointSize() + 2);
        label->setFont(bold);
        names->addWidget(label);
    }
    names->addStretch();
    row->addLayout(names);
    row->addStretch();
    layout->addLayout(row);
}

}  // namespace qvx::app

#include "App/Menu/RecordingAudioMenu.h"

#include "App/Menu/MenuText.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

RecordingAudioMenu::RecordingAudioMenu(RecordingPreferencesStore& preferences, MicrophoneList& microphones,
    MicrophonePicker::SetMicrophone setMicrophone, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_picker(preferences, microphones, std::move(setMicrophone))
{
    // Queued: a change often comes from a row's own handler, and a fill deletes that row.
    connect(&preferences, &RecordingPreferencesStore::changed, this, &RecordingAudioMenu::fill,
        Qt::QueuedConnection);
    connect(&microphones, &MicrophoneList::microphonesChanged, this, &RecordingAudioMenu::fill, Qt::QueuedConnection);
}

QString RecordingAudioMenu::systemSoundTitle()
{
    return tr("Mac Sound");
}

QString RecordingAudioMenu::noneTitle()
{
    return QCoreApplication::translate("MicrophonePicker", "None");
}

void RecordingAudioMenu::attach(QMenu* menu)
{
    m_menu = menu;
    fill();
}

void RecordingAudioMenu::fill()
{
    if (!m_menu)
        return;
    QMenu* menu = m_menu;
    menu->clear();
    for (QActionGroup* group : menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete group;

    QAction* systemSound = menu->addAction(systemSoundTitle());
    systemSound->setCheckable(true);
    systemSound->setChecked(m_preferences.preferences().recordsSystemAudio);
    connect(systemSound, &QAction::triggered, this, [this](bool on) {
        m_preferences.modify([on](RecordingPreferences& preferences) { preferences.recordsSystemAudio = on; });
        QMetaObject::invokeMethod(this, &RecordingAudioMenu::fill, Qt::QueuedConnection);
    });

    menu->addSection(MicrophonePicker::label());
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const MicrophonePicker::Choice& choice : m_picker.choices()) {
        // "None" is ours and may carry no "&"; every other row is a device's name as it came.
        const QString text = choice.value ? MenuText::plainTitle(choice.title, menu->font()) : choice.title;
        QAction* row = menu->addAction(text);
        row->setCheckable(true);
        row->setChecked(choice.isSelected);
        group->addAction(row);
        const std::optional<QString> value = choice.value;
        connect(row, &QAction::triggered, this, [this, value]() {
            m_picker.select(value);
            // A refused or pending choice leaves the store as it was: show what it holds, not what was clicked.
            QMetaObject::invokeMethod(this, &RecordingAudioMenu::fill, Qt::QueuedConnection);
        });
    }
    Q_EMIT filled(menu);
}

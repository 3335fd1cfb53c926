pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Tralvento.Ui

// A capsule of the three tones. A click on a segment sets `tone`, then emits
// change(tone), also when that tone was selected already; the embedding view
// stores the tone and decides what a change means. Bind `tone` with a Binding
// element, which the picker's own assignment does not break.
Item {
    id: root

    property int tone: Vocabulary.Tone.normal
    property bool compact: false

    signal change(int tone)

    readonly property int inset: 3

    implicitWidth: row.implicitWidth + 2 * inset
    implicitHeight: row.implicitHeight + 2 * inset

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.inset
    }

    Row {
        id: row

        x: root.inset
        y: root.inset
        spacing: 2

        Repeater {
            model: VocabularyLabels.tones

            delegate: T.AbstractButton {
                id: segment

                required property int modelData
                readonly property bool selected: root.tone === modelData
                readonly property string label: root.compact ? VocabularyLabels.toneShortLabel(modelData) : VocabularyLabels.toneLabel(modelData)
                readonly property string emoji: VocabularyLabels.toneEmoji(modelData)

                objectName: "toneSegment_" + modelData
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: root.compact ? 11 : 20
                rightPadding: leftPadding
                topPadding: root.compact ? 5 : 8
                bottomPadding: topPadding
                font.pixelSize: root.compact ? 12 : 13
                font.weight: selected ? Font.DemiBold : Font.Normal
                implicitWidth: Math.max(root.compact ? 0 : 96, implicitContentWidth + leftPadding + rightPadding)
                implicitHeight: implicitContentHeight + topPadding + bottomPadding

                Accessible.role: Accessible.RadioButton
                Accessible.name: label
                Accessible.checkable: true
                Accessible.checked: selected

                // Qt 6.4 leaves the accessibility press of a template button
                // undone and its toggle only flips `checked`: both choose the tone.
                function accessiblePressAction() {
                    if (enabled)
                        clicked();
                }

                function accessibleToggleAction() {
                    accessiblePressAction();
                }

                onClicked: {
                    root.tone = modelData;
                    root.change(modelData);
                }

                contentItem: Item { // qmllint disable deferred-property-id
                    implicitWidth: labelRow.implicitWidth
                    implicitHeight: labelRow.implicitHeight

                    Row {
                        id: labelRow

                        anchors.centerIn: parent
                        spacing: 5

                        Text {
                            objectName: "emoji"
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.emoji
                            visible: text !== ""
                            font.pixelSize: segment.font.pixelSize
                        }

                        Text {
                            objectName: "label"
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.label
                            font: segment.font
                            color: segment.selected ? Theme.lavenderText : Theme.primaryText
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                        }
                    }
                }

                background: Item {
                    objectName: "selection"
                    readonly property bool roast: segment.modelData === Vocabulary.Tone.roast

                    visible: opacity > 0
                    opacity: segment.selected ? 1 : 0
                    scale: segment.selected ? 1 : 0.85

                    Behavior on opacity {
                        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
                    }
                    Behavior on scale {
                        NumberAnimation { duration: 240; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
                    }

                    Rectangle {
                        objectName: "lavenderFill"
                        anchors.fill: parent
                        radius: height / 2
                        color: Theme.lavender
                        visible: !parent.roast
                    }

                    GradientFill {
                        objectName: "roastFill"
                        anchors.fill: parent
                        radius: height / 2
                        startColor: Theme.roastStart
                        endColor: Theme.roastEnd
                        visible: parent.roast
                    }
                }

                HelpTip {
                    objectName: "helpTip"
                    text: VocabularyLabels.toneLabel(segment.modelData)
                    visible: segment.hovered
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.stroke
    }
}

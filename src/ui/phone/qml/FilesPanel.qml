import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Palmdeck.Phone

// The PC's files: drives and folders, downloads to this phone, sending phone files into
// the open folder, new folder and rename.
Rectangle {
    id: panel
    objectName: "filesPanel"
    required property ClientSettingsScreenState home
    property real maxHeight: 800
    property alias tool: files
    signal closeRequested()
    color: "#F215151F"
    radius: 16
    implicitHeight: Math.min(maxHeight * 0.7, 560)

    FilesToolState {
        id: files
        serverIp: panel.home ? panel.home.serverIp : ""
        platform: panel.home ? panel.home.serverPlatform : ""
        filePort: panel.home ? panel.home.filePort : 52005
        commandPort: panel.home ? panel.home.commandPort : 52006
        discoveryPort: panel.home ? panel.home.discoveryPort : 52004
        onToast: text => notice.show(text)
        onPickFiles: picker.open()
        onAskText: (key, title, label, initial, hint) => ask.ask(key, title, label, initial, hint)
        Component.onCompleted: open()
    }

    component IconButton: ToolButton {
        property string tip
        ToolTip.text: tip
        ToolTip.visible: hovered && tip !== ""
        font.pixelSize: 18
    }

    ColumnLayout {
        anchors { fill: parent; margins: 12 }
        spacing: 8
        // Header.
        RowLayout {
            Label { text: "📂"; color: "#FFB74D" }
            Label { text: "PC Files"; color: "white"; font.bold: true; Layout.fillWidth: true }
            IconButton { objectName: "filesClose"; text: "✕"; onClicked: panel.closeRequested() }
        }
        // Path bar.
        RowLayout {
            spacing: 2
            IconButton { objectName: "filesUp"; text: "↑"; tip: "Up"; enabled: files.canGoUp; onClicked: files.goUp() }
            IconButton { objectName: "filesHome"; text: "⌂"; tip: "This PC"; enabled: files.canNavigate; onClicked: files.open() }
            IconButton { objectName: "filesRefresh"; text: "⟳"; tip: "Refresh"; enabled: files.canNavigate; onClicked: files.refresh() }
            Label {
                objectName: "filesLocation"
                Layout.fillWidth: true
                text: files.locationText
                color: "#C8CCE0"
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
        // Progress of the running transfer.
        Rectangle {
            objectName: "filesProgress"
            visible: files.showProgress
            Layout.fillWidth: true
            implicitHeight: progressColumn.implicitHeight + 16
            radius: 10
            color: "#22223A"
            ColumnLayout {
                id: progressColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
                spacing: 4
                RowLayout {
                    Label { text: files.status; color: "white"; elide: Text.ElideRight; Layout.fillWidth: true }
                    Label { text: files.percentText; color: "#00B4D8"; font.bold: true }
                }
                Rectangle {
                    Layout.fillWidth: true
                    height: 6; radius: 3; color: "#33FFFFFF"
                    Rectangle {
                        height: parent.height; radius: 3; color: "#00B4D8"
                        width: parent.width * Math.max(0, Math.min(1, files.progress))
                        Behavior on width { NumberAnimation { duration: 150 } }
                    }
                }
                Label { text: files.amountText; color: "#9AA0B4"; font.pixelSize: 12 }
            }
        }
        // Actions.
        RowLayout {
            Button { objectName: "filesSend"; text: "⇪ Send files"; enabled: files.canAct; onClicked: files.requestSendFiles() }
            IconButton { objectName: "filesNewFolder"; text: "＋📁"; tip: "New folder"; enabled: files.canAct; onClicked: files.requestNewFolder() }
        }
        Label { text: "Tap a file to download it to your phone."; color: "#9AA0B4"; font.pixelSize: 12 }
        // Content.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            BusyIndicator { anchors.centerIn: parent; running: files.loading; visible: files.loading }
            Label {
                anchors.centerIn: parent
                visible: !files.loading && !files.hasListing
                horizontalAlignment: Text.AlignHCenter
                text: "Could not reach this PC.\nMake sure the app is running on the PC."
                color: "#9AA0B4"
            }
            Label {
                anchors.centerIn: parent
                visible: !files.loading && files.hasListing && rowsView.count === 0
                text: "This folder is empty."
                color: "#9AA0B4"
            }
            ListView {
                id: rowsView
                objectName: "filesRows"
                anchors.fill: parent
                visible: !files.loading
                model: files.rows
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: row
                    required property var modelData
                    readonly property bool isDir: modelData.kind === "dir"
                    width: rowsView.width
                    height: modelData.kind === "separator" ? 9 : 48
                    Rectangle {
                        visible: row.modelData.kind === "separator"
                        anchors.centerIn: parent
                        width: parent.width; height: 1; color: "#2A2A40"
                    }
                    MouseArea {
                        visible: row.modelData.kind !== "separator"
                        anchors.fill: parent
                        onClicked: {
                            if (files.busy) return
                            if (row.isDir) files.goTo(row.modelData.path)
                            else files.downloadFile(row.modelData.path, row.modelData.name, row.modelData.size)
                        }
                    }
                    RowLayout {
                        visible: row.modelData.kind !== "separator"
                        anchors { fill: parent; leftMargin: 4; rightMargin: 4 }
                        spacing: 8
                        Label { text: row.isDir ? "📁" : "📄"; font.pixelSize: 18 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: row.modelData.name || ""; color: "white"; elide: Text.ElideMiddle; Layout.fillWidth: true }
                            Label { visible: !row.isDir; text: row.modelData.sizeText || ""; color: "#9AA0B4"; font.pixelSize: 11 }
                        }
                        IconButton {
                            text: "✎"; tip: "Rename"
                            onClicked: if (!files.busy) files.requestRename(row.modelData.path, row.modelData.name)
                        }
                        Label { text: row.isDir ? "›" : "⤓"; color: "#9AA0B4"; font.pixelSize: 18 }
                    }
                }
            }
        }
    }

    // A floating notice for 3 s.
    Rectangle {
        id: notice
        objectName: "filesNotice"
        property alias text: noticeLabel.text
        function show(text) { noticeLabel.text = text; visible = true; noticeTimer.restart() }
        visible: false
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 16 }
        width: Math.min(panel.width - 32, noticeLabel.implicitWidth + 32)
        height: noticeLabel.implicitHeight + 20
        radius: 10
        color: "#EE33334A"
        Label { id: noticeLabel; anchors.centerIn: parent; width: parent.width - 24; wrapMode: Text.Wrap; color: "white"; horizontalAlignment: Text.AlignHCenter }
        Timer { id: noticeTimer; interval: 3000; onTriggered: notice.visible = false }
    }

    FileDialog {
        id: picker
        title: "Send files"
        fileMode: FileDialog.OpenFiles
        onAccepted: {
            const picked = []
            for (let i = 0; i < selectedFiles.length; ++i) picked.push(selectedFiles[i].toString())
            files.sendFiles(picked)
        }
    }

    Dialog {
        id: ask
        objectName: "filesAsk"
        property string key
        property string hint
        function ask(key, title, label, initial, hint) {
            ask.key = key
            ask.title = title
            askLabel.text = label
            ask.hint = hint
            askField.text = initial
            open()
            askField.forceActiveFocus()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(320, panel.width - 32)
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: files.answer(key, askField.text, true)
        onRejected: files.answer(key, "", false)
        ColumnLayout {
            anchors.fill: parent
            Label { id: askLabel }
            TextField { id: askField; objectName: "filesAskField"; Layout.fillWidth: true; placeholderText: ask.hint; onAccepted: ask.accept() }
        }
    }
}

import QtQuick
import QtQuick.Controls

// The logo grows in for 900 ms; after 1.5 s the home screen replaces this page.
Item {
    id: splash
    objectName: "splashScreen"
    signal finished()
    property real progress: 0

    Rectangle { anchors.fill: parent; color: "#0F0F1A" }
    NumberAnimation on progress { from: 0; to: 1; duration: 900; running: true }
    Timer { interval: 1500; running: true; onTriggered: splash.finished() }

    Column {
        anchors.centerIn: parent
        spacing: 0
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 110; height: 110; radius: 28
            scale: elastic(splash.progress)
            opacity: splash.progress * splash.progress
            gradient: Gradient {
                GradientStop { position: 0; color: "#7C4DFF" }
                GradientStop { position: 1; color: "#B388FF" }
            }
            Rectangle {  // soft glow
                z: -1; anchors.centerIn: parent; width: 140; height: 140; radius: 40
                color: "#337C4DFF"
            }
            Image {
                anchors.centerIn: parent
                source: "qrc:/qt/qml/Palmdeck/Phone/images/PD_LOGO.png"
                sourceSize.width: 40
                width: 40; fillMode: Image.PreserveAspectFit
            }
        }
        Item { width: 1; height: 28 }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Palmdeck"; color: "white"; font.pixelSize: 32; font.bold: true
            opacity: splash.progress * splash.progress
        }
        Item { width: 1; height: 8 }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Your phone. Your trackpad."; color: "#9AA0B4"; font.pixelSize: 15
            opacity: splash.progress * splash.progress
        }
    }

    // Elastic-out easing of t in 0..1.
    function elastic(t) {
        if (t <= 0) return 0
        if (t >= 1) return 1
        const p = 0.4
        return Math.pow(2, -10 * t) * Math.sin((t - p / 4) * (2 * Math.PI) / p) + 1
    }
}

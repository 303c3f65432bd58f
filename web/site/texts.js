// Every text of the page's own, one table per language. The console and log
// lines are the tool's and never pass through here.
// In a text, **...** is shown in bold and `...` as code; {name} takes a value
// (a product name, a version) that is inserted as plain text.

const en = {
  pageTitle: "Programmer: update your amplifier",
  heading: "Update your amplifier",
  toolName: "Programmer",
  languageLabel: "Language",
  intro: "Connect the amplifier to this computer with a USB cable and switch it on. Choose the firmware package, then click **Update**.",
  introCatalogue:
    "Connect the amplifier to this computer with a USB cable and switch it on, then click **Update**: the page finds out which amplifier it is and offers the right firmware. You can also choose a firmware package yourself.",

  insecureTitle: "This page has to be opened over a secure connection",
  insecureText:
    "Browsers let a page reach a USB serial port only when the page comes over HTTPS. Open this page with its **https://** address.",
  unsupportedTitle: "This browser cannot reach the amplifier",
  unsupportedText:
    "Updating from a web page needs Web Serial, which this browser does not offer. Use a browser that has it, such as a current Chrome or Edge on a computer.",
  unsupportedTool: "Or download the **Programmer** tool for Windows or Linux (Debian package) and run it with the firmware package.",
  moduleFailedTitle: "The updater could not be loaded",
  moduleFailedText: "Part of this page did not load, so it cannot update the amplifier. Check the internet connection and reload the page.",
  abortedTitle: "The updater stopped unexpectedly",
  abortedText:
    "The page has closed the connection to the amplifier. Save the log if you want to report the problem, then reload the page and run the update again.",

  packageLabel: "Firmware package",
  packageHint: "or drop the package file anywhere on this page",
  packageChecking: "Checking the package …",
  packageInfo: "This package holds firmware **{version}** for the **{product}**.",
  packageBrokenTitle: "This file is not a usable firmware package",
  packageBrokenNext: "Nothing will be written with it. Download the package again, or choose another file.",
  reason: "Reason: {message}",

  forceLabel: "Force",
  forceWarning:
    "Skips the checks of the amplifier (its mode, model and version); the package itself is always checked. With the wrong package this can leave the amplifier unusable. Use it only to rescue an amplifier that is waiting in its bootloader after an interrupted update.",
  verbosityLabel: "Log detail",
  verbosityErrors: "Errors",
  verbosityVerbose: "Verbose",
  verbosityExtra: "Extra verbose",

  update: "Update",
  anyPort: "My amplifier is not listed",
  anyPortHint:
    "Shows every serial port of this computer, not only those that look like an amplifier. The updater then checks that the port you choose really is one.",

  noPortTitle: "No port was chosen",
  cableAndPower: "Connect the amplifier with a USB data cable (some cables only charge) and switch it on.",
  otherPrograms: "Close any other program that holds the amplifier's port (a terminal program, another updater or another browser tab).",
  linuxAccess: "On Linux, your user needs access to the port: install the tool's udev rule, or add yourself to the `dialout` group and log in again.",
  noPortNotListed: "If your amplifier is connected but missing from the list, click **My amplifier is not listed**.",

  reconnect: "Reconnect",
  reconnectWhy:
    "The amplifier has restarted into its bootloader to receive the firmware. The browser may now show it as a new port, which this page may only use after you choose it again: click **Reconnect** and choose the amplifier in the list.",
  reconnectSeconds: "{seconds} s left",

  identifying: "Looking for your amplifier …",
  offerTitle: "Your amplifier",
  offerAmplifier: "{product}, firmware {firmware}",
  offerAmplifierNoFirmware: "{product}, firmware unknown",
  offerNewest: "The newest firmware for it is **{version}**.",
  offerUpToDate: "Your amplifier is up to date: it already has firmware **{version}**. You can install it again if you want to.",
  offerNone: "This page has no firmware for the {product}. Get the firmware package for your amplifier and choose the file above.",
  offerBootloaderTitle: "Your amplifier is waiting in its bootloader",
  offerBootloaderText:
    "Probably an earlier update did not finish. In its bootloader the amplifier cannot tell which model it is, so choose the firmware for your amplifier's model yourself, tick **Force** and click **Install**. Choose carefully: another model's firmware can leave the amplifier unusable.",
  offerChoices: "Firmware for your amplifier's model",
  offerChoice: "{product}, firmware {version}",
  install: "Install {version}",
  installAny: "Install",
  downloading: "Downloading firmware {version} …",
  downloadFailedTitle: "The firmware could not be downloaded",
  downloadFailedNext: "Nothing was written to your amplifier. Check the internet connection and try again.",
  checksumTitle: "The downloaded firmware is damaged",
  checksumNext: "Nothing was written to your amplifier. Reload the page and try again; if it happens again, the firmware on this website is damaged.",

  runTitle: "Progress",
  runPackage: "Package: {product}, firmware {version}",
  runTarget: "Your amplifier: {product}, firmware {firmware}",
  runTargetNoFirmware: "Your amplifier: {product}, firmware unknown",
  writing: "Do not unplug the amplifier or close this page until the update has finished.",
  progressLabel: "Rows written",
  consoleTitle: "Messages",
  logTitle: "Log",
  saveLog: "Save log",
  savedVersion: "Programmer {version}",
  savedPackage: "Package: {product}, firmware {version}",
  savedAmplifier: "Amplifier: {product}, firmware {firmware}",
  savedConsole: "Messages",
  savedLog: "Log",

  nothingWritten: "Nothing was written to your amplifier.",
  outcomeDetail: "The updater reported: {message}",
  portDetail: "The browser reported: {message}",
  outcomeSuccess: "Firmware {version} is now on your amplifier.",
  outcomeSuccessPlain: "The new firmware is now on your amplifier.",
  successNext: "The update is finished. You can close this page.",
  refusedProduct: "This package is for the {package}; your amplifier is a {target}.",
  refusedProductPlain: "This package is for another amplifier model.",
  productNext: "Get the firmware package for the {target} and run the update with it.",
  productNextPlain: "Get the firmware package for your amplifier's model and run the update with it.",
  refusedPackage: "The firmware package is damaged or incomplete.",
  packageNext: "Download the package again, choose the new file and run the update again.",
  notAnUpdate: "This package is not an update for your amplifier.",
  notAnUpdateNext: "Your amplifier already has this firmware or a newer one. There is nothing to do.",
  bootloaderMode: "Your amplifier answered from its bootloader.",
  bootloaderModeNext: "If no update was interrupted, switch the amplifier off and on again and run the update again.",
  offline: "Your amplifier is not ready for an update.",
  offlineNext: "Switch the amplifier off, wait a few seconds, switch it on again and run the update again.",
  noAmplifier: "No amplifier answered.",
  checkPort: "Run the update again and choose the amplifier's port; if it is missing, click **My amplifier is not listed**.",
  portFailed: "The chosen port could not be opened.",
  portAgain: "Unplug the USB cable, plug it in again and run the update again.",
  refusedOther: "The update was refused.",
  failedInBootloader: "The update did not finish.",
  lostInBootloader: "The connection to the amplifier was lost during the update.",
  failedEarly: "The update failed before anything was written.",
  lostEarly: "The connection to the amplifier was lost before anything was written.",
  reconnectNext: "Check the cable and that the amplifier is switched on, then run the update again.",
  fault: "The updater ran into an internal fault.",
  faultNext: "Save the log to report the fault, then reload the page and run the update again.",
  forceAdvice:
    "Your amplifier may now be waiting in its bootloader. Keep it connected and switched on, run the update again with the correct package for your amplifier and tick **Force**.",
};

const de = {
  pageTitle: "Programmer: Firmware-Update für Ihren Verstärker",
  heading: "Firmware Ihres Verstärkers aktualisieren",
  toolName: "Programmer",
  languageLabel: "Sprache",
  intro:
    "Schließen Sie den Verstärker mit einem USB-Kabel an diesen Computer an und schalten Sie ihn ein. Wählen Sie dann das Firmware-Paket aus und klicken Sie auf **Aktualisieren**.",
  introCatalogue:
    "Schließen Sie den Verstärker mit einem USB-Kabel an diesen Computer an, schalten Sie ihn ein und klicken Sie auf **Aktualisieren**: Die Seite erkennt Ihren Verstärker und bietet Ihnen die passende Firmware an. Sie können auch selbst ein Firmware-Paket auswählen.",

  insecureTitle: "Diese Seite muss über eine sichere Verbindung geöffnet werden",
  insecureText:
    "Browser erlauben den Zugriff auf einen USB-Anschluss nur Seiten, die über HTTPS geladen wurden. Öffnen Sie diese Seite bitte über ihre **https://**-Adresse.",
  unsupportedTitle: "Dieser Browser kann den Verstärker nicht ansprechen",
  unsupportedText:
    "Für ein Update über eine Webseite braucht der Browser Web Serial, und das bietet dieser Browser nicht. Verwenden Sie einen Browser mit Web Serial, zum Beispiel ein aktuelles Chrome oder Edge auf einem Computer.",
  unsupportedTool:
    "Oder laden Sie das Programm **Programmer** für Windows oder Linux (Debian-Paket) herunter und starten Sie es mit dem Firmware-Paket.",
  moduleFailedTitle: "Das Update-Programm konnte nicht geladen werden",
  moduleFailedText:
    "Ein Teil dieser Seite wurde nicht geladen, deshalb kann sie den Verstärker nicht aktualisieren. Prüfen Sie die Internetverbindung und laden Sie die Seite neu.",
  abortedTitle: "Das Update-Programm wurde unerwartet beendet",
  abortedText:
    "Die Seite hat die Verbindung zum Verstärker getrennt. Wenn Sie das Problem melden möchten, speichern Sie zuerst das Protokoll. Laden Sie dann die Seite neu und starten Sie das Update noch einmal.",

  packageLabel: "Firmware-Paket",
  packageHint: "oder ziehen Sie die Paketdatei einfach auf diese Seite",
  packageChecking: "Das Paket wird geprüft …",
  packageInfo: "Dieses Paket enthält die Firmware **{version}** für den **{product}**.",
  packageBrokenTitle: "Diese Datei ist kein brauchbares Firmware-Paket",
  packageBrokenNext: "Damit wird nichts geschrieben. Laden Sie das Paket noch einmal herunter oder wählen Sie eine andere Datei.",
  reason: "Grund: {message}",

  forceLabel: "Erzwingen",
  forceWarning:
    "Überspringt die Prüfung des Verstärkers (Betriebsart, Modell und Version); das Paket selbst wird immer geprüft. Mit dem falschen Paket kann der Verstärker danach unbrauchbar sein. Nutzen Sie diese Option nur, um einen Verstärker zu retten, der nach einem abgebrochenen Update in seinem Bootloader wartet.",
  verbosityLabel: "Protokollumfang",
  verbosityErrors: "Nur Fehler",
  verbosityVerbose: "Ausführlich",
  verbosityExtra: "Sehr ausführlich",

  update: "Aktualisieren",
  anyPort: "Mein Verstärker wird nicht angezeigt",
  anyPortHint:
    "Zeigt alle seriellen Anschlüsse dieses Computers, nicht nur die, die nach einem Verstärker aussehen. Das Update-Programm prüft dann, ob am gewählten Anschluss wirklich ein Verstärker hängt.",

  noPortTitle: "Es wurde kein Anschluss ausgewählt",
  cableAndPower:
    "Schließen Sie den Verstärker mit einem USB-Datenkabel an (manche Kabel können nur laden) und schalten Sie ihn ein.",
  otherPrograms:
    "Schließen Sie alle anderen Programme, die den Anschluss des Verstärkers belegen (ein Terminalprogramm, ein anderes Update-Programm oder einen anderen Browser-Tab).",
  linuxAccess:
    "Unter Linux braucht Ihr Benutzerkonto Zugriff auf den Anschluss: Installieren Sie die udev-Regel des Programms oder fügen Sie sich der Gruppe `dialout` hinzu und melden Sie sich neu an.",
  noPortNotListed:
    "Wenn Ihr Verstärker angeschlossen ist, aber nicht in der Liste steht, klicken Sie auf **Mein Verstärker wird nicht angezeigt**.",

  reconnect: "Erneut verbinden",
  reconnectWhy:
    "Der Verstärker ist in seinen Bootloader neu gestartet, um die Firmware zu empfangen. Der Browser zeigt ihn jetzt möglicherweise als neuen Anschluss an, und den darf diese Seite erst verwenden, wenn Sie ihn noch einmal auswählen: Klicken Sie auf **Erneut verbinden** und wählen Sie den Verstärker in der Liste aus.",
  reconnectSeconds: "noch {seconds} s",

  identifying: "Ihr Verstärker wird gesucht …",
  offerTitle: "Ihr Verstärker",
  offerAmplifier: "{product}, Firmware {firmware}",
  offerAmplifierNoFirmware: "{product}, Firmware unbekannt",
  offerNewest: "Die neueste Firmware dafür ist **{version}**.",
  offerUpToDate:
    "Ihr Verstärker ist auf dem neuesten Stand: Er hat bereits die Firmware **{version}**. Wenn Sie möchten, können Sie sie trotzdem noch einmal installieren.",
  offerNone:
    "Für den {product} gibt es auf dieser Seite keine Firmware. Besorgen Sie sich das Firmware-Paket für Ihren Verstärker und wählen Sie die Datei oben aus.",
  offerBootloaderTitle: "Ihr Verstärker wartet in seinem Bootloader",
  offerBootloaderText:
    "Vermutlich wurde ein früheres Update nicht abgeschlossen. Im Bootloader kann der Verstärker sein Modell nicht nennen. Wählen Sie deshalb selbst die Firmware für Ihr Modell aus, setzen Sie das Häkchen bei **Erzwingen** und klicken Sie auf **Installieren**. Wählen Sie sorgfältig: Die Firmware eines anderen Modells kann den Verstärker unbrauchbar machen.",
  offerChoices: "Firmware für das Modell Ihres Verstärkers",
  offerChoice: "{product}, Firmware {version}",
  install: "{version} installieren",
  installAny: "Installieren",
  downloading: "Firmware {version} wird heruntergeladen …",
  downloadFailedTitle: "Die Firmware konnte nicht heruntergeladen werden",
  downloadFailedNext: "Auf Ihren Verstärker wurde nichts geschrieben. Prüfen Sie die Internetverbindung und versuchen Sie es noch einmal.",
  checksumTitle: "Die heruntergeladene Firmware ist beschädigt",
  checksumNext:
    "Auf Ihren Verstärker wurde nichts geschrieben. Laden Sie die Seite neu und versuchen Sie es noch einmal. Tritt der Fehler wieder auf, ist die Firmware auf dieser Website beschädigt.",

  runTitle: "Fortschritt",
  runPackage: "Paket: {product}, Firmware {version}",
  runTarget: "Ihr Verstärker: {product}, Firmware {firmware}",
  runTargetNoFirmware: "Ihr Verstärker: {product}, Firmware unbekannt",
  writing: "Trennen Sie den Verstärker nicht und schließen Sie diese Seite nicht, bis das Update abgeschlossen ist.",
  progressLabel: "Geschriebene Zeilen",
  consoleTitle: "Meldungen",
  logTitle: "Protokoll",
  saveLog: "Protokoll speichern",
  savedVersion: "Programmer {version}",
  savedPackage: "Paket: {product}, Firmware {version}",
  savedAmplifier: "Verstärker: {product}, Firmware {firmware}",
  savedConsole: "Meldungen",
  savedLog: "Protokoll",

  nothingWritten: "Auf Ihren Verstärker wurde nichts geschrieben.",
  outcomeDetail: "Meldung des Update-Programms: {message}",
  portDetail: "Meldung des Browsers: {message}",
  outcomeSuccess: "Die Firmware {version} ist jetzt auf Ihrem Verstärker.",
  outcomeSuccessPlain: "Die neue Firmware ist jetzt auf Ihrem Verstärker.",
  successNext: "Das Update ist abgeschlossen. Sie können diese Seite schließen.",
  refusedProduct: "Dieses Paket ist für den {package} bestimmt, Ihr Verstärker ist aber ein {target}.",
  refusedProductPlain: "Dieses Paket ist für ein anderes Verstärkermodell bestimmt.",
  productNext: "Besorgen Sie sich das Firmware-Paket für den {target} und starten Sie das Update damit.",
  productNextPlain: "Besorgen Sie sich das Firmware-Paket für Ihr Verstärkermodell und starten Sie das Update damit.",
  refusedPackage: "Das Firmware-Paket ist beschädigt oder unvollständig.",
  packageNext: "Laden Sie das Paket noch einmal herunter, wählen Sie die neue Datei aus und starten Sie das Update erneut.",
  notAnUpdate: "Dieses Paket ist kein Update für Ihren Verstärker.",
  notAnUpdateNext: "Ihr Verstärker hat diese oder eine neuere Firmware bereits. Es gibt nichts zu tun.",
  bootloaderMode: "Ihr Verstärker hat aus seinem Bootloader geantwortet.",
  bootloaderModeNext:
    "Wenn kein Update abgebrochen wurde, schalten Sie den Verstärker aus und wieder ein und starten Sie das Update erneut.",
  offline: "Ihr Verstärker ist gerade nicht bereit für ein Update.",
  offlineNext: "Schalten Sie den Verstärker aus, warten Sie ein paar Sekunden, schalten Sie ihn wieder ein und starten Sie das Update erneut.",
  noAmplifier: "Kein Verstärker hat geantwortet.",
  checkPort:
    "Starten Sie das Update erneut und wählen Sie den Anschluss des Verstärkers; fehlt er in der Liste, klicken Sie auf **Mein Verstärker wird nicht angezeigt**.",
  portFailed: "Der gewählte Anschluss ließ sich nicht öffnen.",
  portAgain: "Ziehen Sie das USB-Kabel ab, stecken Sie es wieder ein und starten Sie das Update erneut.",
  refusedOther: "Das Update wurde abgelehnt.",
  failedInBootloader: "Das Update wurde nicht abgeschlossen.",
  lostInBootloader: "Die Verbindung zum Verstärker ist während des Updates abgebrochen.",
  failedEarly: "Das Update ist fehlgeschlagen, bevor etwas geschrieben wurde.",
  lostEarly: "Die Verbindung zum Verstärker ist abgebrochen, bevor etwas geschrieben wurde.",
  reconnectNext: "Prüfen Sie das Kabel und ob der Verstärker eingeschaltet ist, und starten Sie das Update dann erneut.",
  fault: "Im Update-Programm ist ein interner Fehler aufgetreten.",
  faultNext: "Speichern Sie das Protokoll, um den Fehler zu melden. Laden Sie dann die Seite neu und starten Sie das Update erneut.",
  forceAdvice:
    "Ihr Verstärker wartet jetzt möglicherweise in seinem Bootloader. Lassen Sie ihn angeschlossen und eingeschaltet, starten Sie das Update noch einmal mit dem richtigen Paket für Ihren Verstärker und setzen Sie das Häkchen bei **Erzwingen**.",
};

export const LANGUAGES = { en, de };

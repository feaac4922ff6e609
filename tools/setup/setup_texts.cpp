/*
 * Holds the slot texts and key names of the setup and install programs in English, French and
 * German, and turns them into the language members those programs read. kTexts gives every used
 * slot its three texts; for the installer, kInstallTexts replaces a few of them, and setup_text
 * picks the text from either table. setup_key_name names a keyboard scan code from kKeyNames, from
 * computed letter, digit and function-key rows, or as a hex "Key NN" form. setup_lid_members
 * writes, for each of languages 1 to 3, an Instr_N"text" member for slots 1 to 300 and a key-name
 * member for codes 0 to 127, with some lines varied from the plain form, then converts both from
 * UTF-8 to code page 437 with to_cp437.
 */
#include "tools/setup/setup_texts.h"

#include <cstdio>
#include <map>

namespace tools {

namespace {

// One slot's text in the three languages; setup_text returns one of the three pointers by language
// (1 English, 2 French, anything else German), and setup_lid_members writes it under the key
// Instr_<slot>.
struct SlotText {
  // The number searched for by setup_text; the table order does not matter, since the first entry
  // with a matching slot is returned.
  int slot;
  const char* en;
  const char* fr;
  const char* de;
};

// The texts of the slots the programs show, in English, French and German
// (UTF-8). Slots not listed are not used and stay empty.
const SlotText kTexts[] = {
    {1, "No target folder", "Aucun dossier cible", "Kein Zielordner"},
    {2, "Cannot switch to the target drive", "Lecteur cible inaccessible", "Ziellaufwerk nicht erreichbar"},
    {3, "Notice", "Avis", "Hinweis"},
    {4, "Folder:", "Dossier :", "Ordner:"},
    {5, "Installation cancelled", "Installation annulée", "Installation abgebrochen"},
    {6, "Nothing typed", "Rien saisi", "Nichts eingegeben"},
    {7, "Give a drive and a folder", "Lecteur et dossier requis", "Laufwerk und Ordner angeben"},
    {8, "Not enough free space", "Espace libre insuffisant", "Zu wenig freier Platz"},
    {9, "Folder cannot be made", "Dossier impossible à créer", "Ordner nicht anlegbar"},
    {10, "CDROM file not written", "Fichier CDROM non écrit", "Datei CDROM nicht geschrieben"},
    {11, "Installing", "Installation", "Installation"},
    {12, "Help", "Aide", "Hilfe"},
    {13, "Copying the files the game needs on the hard disk", "Copie des fichiers utiles sur le disque dur",
     "Die nötigen Dateien kommen auf die Festplatte"},
    {14, "Minimal installation failed", "Échec de l'installation minimale", "Minimale Installation gescheitert"},
    {15, "Minimal installation done", "Installation minimale terminée", "Minimale Installation fertig"},
    {16, "Full installation", "Installation complète", "Volle Installation"},
    {17, "Copying every file of the game", "Copie de tous les fichiers du jeu", "Alle Dateien des Spiels werden kopiert"},
    {18, "Full installation failed", "Échec de l'installation complète", "Volle Installation gescheitert"},
    {19, "Full installation done", "Installation complète terminée", "Volle Installation fertig"},
    {20, "Quit", "Quitter", "Beenden"},
    {21, "Quit the installer?", "Quitter l'installation ?", "Installation beenden?"},
    {22, "Cannot read the folder", "Dossier illisible", "Ordner nicht lesbar"},
    {23, "Vantle! Install Program", "Vantle! Programme d'installation", "Vantle! Installationsprogramm"},
    {24, "Minimal installation", "Installation minimale", "Minimale Installation"},
    {25, "Full installation", "Installation complète", "Volle Installation"},
    {26, "Full installation", "Installation complète", "Volle Installation"},
    {28, "Quit", "Quitter", "Beenden"},
    {29, "About the installation", "À propos de l'installation", "Zur Installation"},
    {30, "Minimal: a few files go on the hard disk,", "Minimale : quelques fichiers sur le disque dur,",
     "Minimal: einige Dateien kommen auf die Festplatte,"},
    {31, "the rest is read from the CD while you play.", "le reste est lu sur le CD pendant le jeu.",
     "der Rest wird beim Spielen von der CD gelesen."},
    {32, "Full: every file is copied to the hard disk,", "Complète : tous les fichiers sont copiés,",
     "Voll: alle Dateien kommen auf die Festplatte,"},
    {33, "the game loads faster and the CD may stay out.", "le jeu charge plus vite, sans le CD.",
     "das Spiel lädt schneller, ohne CD."},
    {34, "Both ask for a folder: C:\\VANTLE unless you type another.",
     "Un dossier est demandé : C:\\VANTLE sauf autre choix.",
     "Beide fragen nach einem Ordner: sonst C:\\VANTLE."},
    {35, "Afterwards run SETUP in that folder to choose the sound card.",
     "Lancez ensuite SETUP dans ce dossier pour choisir la carte son.",
     "Danach SETUP in diesem Ordner starten und die Soundkarte wählen."},
    {36, "Esc quits the installer.", "Échap quitte l'installation.", "Esc beendet die Installation."},
    {37, "About the installation", "À propos de l'installation", "Zur Installation"},
    {38, "Every file of the game is copied to the hard disk.", "Tous les fichiers du jeu sont copiés sur le disque dur.",
     "Alle Dateien des Spiels kommen auf die Festplatte."},
    {39, "You are asked for a folder: C:\\VANTLE unless you type another.",
     "Un dossier est demandé : C:\\VANTLE sauf autre choix.",
     "Sie werden nach einem Ordner gefragt: sonst C:\\VANTLE."},
    {40, "Afterwards run SETUP in that folder to choose the sound card.",
     "Lancez ensuite SETUP dans ce dossier pour choisir la carte son.",
     "Danach SETUP in diesem Ordner starten und die Soundkarte wählen."},
    {41, "Esc quits the installer.", "Échap quitte l'installation.", "Esc beendet die Installation."},
    {42, "Installation", "Installation", "Installation"},
    {43, "Installation complete.\n", "Installation terminée.\n", "Installation beendet.\n"},
    {44, "Installation failed.\n", "Échec de l'installation.\n", "Installation gescheitert.\n"},
    {45, "Archive error", "Erreur d'archive", "Archivfehler"},
    {46, "Out of memory", "Mémoire insuffisante", "Speicher voll"},
    {47, "Archive cannot be opened", "Archive impossible à ouvrir", "Archiv nicht zu öffnen"},
    {48, "No archive", "Pas d'archive", "Kein Archiv"},
    {49, "Damaged install set", "Archive d'installation abîmée", "Installationsarchiv beschädigt"},
    {50, "Checksum error", "Erreur de somme", "Prüfsummenfehler"},
    {51, "File error", "Erreur de fichier", "Dateifehler"},
    {52, "Needs a newer version", "Version plus récente requise", "Neuere Version nötig"},
    {53, "End of archive", "Fin d'archive", "Archivende"},
    {54, "Already set", "Déjà défini", "Schon gesetzt"},
    {55, "A folder has the name", "Un dossier porte le nom", "Ein Ordner trägt den Namen"},
    {56, "Bad name", "Nom incorrect", "Falscher Name"},
    {57, "Bad argument", "Argument incorrect", "Falsches Argument"},
    {58, "No temporary file", "Pas de fichier temporaire", "Keine Zwischendatei"},
    {59, "Write failed", "Écriture impossible", "Schreiben gescheitert"},
    {60, "No file slot", "Plus de fichier libre", "Kein Dateiplatz"},
    {61, "Archive error", "Erreur d'archive", "Archivfehler"},
    {62, "Archive error", "Erreur d'archive", "Archivfehler"},
    {63, "Archive error", "Erreur d'archive", "Archivfehler"},
    {64, "Archive error", "Erreur d'archive", "Archivfehler"},
    {65, "Archive error", "Erreur d'archive", "Archivfehler"},
    {66, "Archive error", "Erreur d'archive", "Archivfehler"},
    {67, "Archive error", "Erreur d'archive", "Archivfehler"},
    {68, "Archive error", "Erreur d'archive", "Archivfehler"},
    {69, "Archive error", "Erreur d'archive", "Archivfehler"},
    {70, "Archive error", "Erreur d'archive", "Archivfehler"},
    {71, "Archive error", "Erreur d'archive", "Archivfehler"},
    {72, "Enciphered entry", "Entrée chiffrée", "Verschlüsselter Eintrag"},
    {73, "Stopped", "Arrêté", "Angehalten"},
    {74, "Stopped", "Arrêté", "Angehalten"},
    {75, "Damaged data", "Données abîmées", "Daten beschädigt"},
    {76, "Target drive full", "Lecteur cible plein", "Ziellaufwerk voll"},
    {77, "Disk error", "Erreur de disque", "Diskettenfehler"},
    {78, "Check the disk: a key retries, Esc stops", "Vérifiez le disque : une touche, ou Échap",
     "Diskette prüfen: Taste, oder Esc"},
    {79, "Cannot replace ", "Remplacement impossible ", "Nicht ersetzbar "},
    {80, "Method unknown ", "Méthode inconnue ", "Methode unbekannt "},
    {81, "Installation stopped", "Installation arrêtée", "Installation angehalten"},
    {82, "Insert disk ", "Insérez le disque ", "Diskette "},
    {83, " and press a key", " et appuyez sur une touche", " einlegen, Taste drücken"},
    {84, "Error: %s\n", "Erreur : %s\n", "Fehler: %s\n"},
    {85, "Program ended.\n", "Programme terminé.\n", "Programm beendet.\n"},
    {86, "Bad window number", "Numéro de fenêtre incorrect", "Falsche Fensternummer"},
    {87, "Too many windows", "Trop de fenêtres", "Zu viele Fenster"},
    {88, "Title for a closed window", "Titre d'une fenêtre fermée", "Titel eines geschlossenen Fensters"},
    {89, "Clearing a closed window", "Effacement d'une fenêtre fermée", "Leeren eines geschlossenen Fensters"},
    {90, "Message", "Message", "Meldung"},
    {91, "Press a key", "Appuyez sur une touche", "Taste drücken"},
    {92, "Question", "Question", "Frage"},
    {93, "Editing a closed window", "Saisie dans une fenêtre fermée", "Eingabe in geschlossenem Fenster"},
    {94, "Joystick", "Manette", "Joystick"},
    {95, "Keyboard", "Clavier", "Tastatur"},
    {96, "No game port answers", "Aucun port de jeu", "Kein Gameport"},
    {97, "Sound Blaster", "Sound Blaster", "Sound Blaster"},
    {98, "Pro Audio Spectrum 16", "Pro Audio Spectrum 16", "Pro Audio Spectrum 16"},
    {99, "MPU-401", "MPU-401", "MPU-401"},
    {100, "Gravis UltraSound", "Gravis UltraSound", "Gravis UltraSound"},
    {101, "Windows Sound System", "Windows Sound System", "Windows Sound System"},
    {102, "SoundMan", "SoundMan", "SoundMan"},
    {103, "AudioTrix Pro", "AudioTrix Pro", "AudioTrix Pro"},
    {104, "Soundscape", "Soundscape", "Soundscape"},
    {105, "RAP-10", "RAP-10", "RAP-10"},
    {106, "MultiSound Monterey", "MultiSound Monterey", "MultiSound Monterey"},
    {107, "ISP16", "ISP16", "ISP16"},
    {108, "ESS AudioDrive", "ESS AudioDrive", "ESS AudioDrive"},
    {109, "None", "Aucune", "Keine"},
    {110, "Settings", "Réglages", "Einstellungen"},
    {111, "Digital audio", "Audio numérique", "Digitalton"},
    {112, "Music", "Musique", "Musik"},
    {113, "Port", "Port", "Port"},
    {114, "IRQ", "IRQ", "IRQ"},
    {115, "DMA", "DMA", "DMA"},
    {116, "Language", "Langue", "Sprache"},
    {117, "English", "Anglais", "Englisch"},
    {118, "French", "Français", "Französisch"},
    {119, "German", "Allemand", "Deutsch"},
    {120, "Controls", "Commandes", "Steuerung"},
    {121, "Keyboard", "Clavier", "Tastatur"},
    {122, "Move up", "Monter", "Steigen"},
    {123, "Move down", "Descendre", "Sinken"},
    {124, "Turn left", "Virer à gauche", "Links drehen"},
    {125, "Turn right", "Virer à droite", "Rechts drehen"},
    {126, "Cast a spell", "Lancer un sort", "Zaubern"},
    {127, "Fire", "Tirer", "Feuer"},
    {128, "Joystick", "Manette", "Joystick"},
    {129, "Quit", "Quitter", "Beenden"},
    {130, "Leave setup? (Y/N)", "Quitter ? (O/N)", "Beenden? (J/N)"},
    {131, "Press a key for each row, Enter keeps", "Une touche par ligne, Entrée garde",
     "Je Zeile eine Taste, Eingabe behält"},
    {132, "Define keys", "Définir les touches", "Tasten festlegen"},
    {133, "Enter stores, Esc cancels", "Entrée garde, Échap annule", "Eingabe speichert, Esc bricht ab"},
    {134, "Centre", "Centre", "Mitte"},
    {135, "Centre taken, press a key", "Centre noté, une touche", "Mitte gemessen, Taste drücken"},
    {136, "Range", "Limites", "Bereich"},
    {137, "Stick centred, press a button", "Manette au centre, un bouton", "Knüppel in der Mitte, Knopf"},
    {138, "Stick top left, press a button", "Manette en haut à gauche, un bouton", "Knüppel oben links, Knopf"},
    {139, "Stick bottom right, press a button", "Manette en bas à droite, un bouton",
     "Knüppel unten rechts, Knopf"},
    {140, "Range too small, once more", "Limites trop étroites, encore", "Bereich zu klein, nochmal"},
    {141, "Joystick test", "Test de la manette", "Joysticktest"},
    {142, "A key ends the test", "Une touche arrête le test", "Taste beendet den Test"},
    // The joystick test's fields: at most 9 and 8 characters, which its blanks cover.
    {143, "Left", "Gche", "Li"},
    {144, "Rt", "Dr", "Re"},
    {145, "Up", "Ht", "Ob"},
    {146, "Dn", "Bas", "Un"},
    {147, "B1", "B1", "K1"},
    {148, "B2", "B2", "K2"},
    {149, "Centre", "Centre", "Mitte"},
    {150, "Range", "Limites", "Bereich"},
    {151, "Test", "Test", "Test"},
    {152, "Back", "Retour", "Zurück"},
    {153, "Cannot write param.cfg", "Écriture de param.cfg impossible", "param.cfg nicht schreibbar"},
    {154, "Settings backup failed", "Sauvegarde des réglages impossible", "Sicherung gescheitert"},
    {155, "Settings restore failed", "Restauration impossible", "Wiederherstellung gescheitert"},
    {156, "WAV file not loaded", "Fichier WAV non chargé", "WAV-Datei nicht geladen"},
    {157, "WAV test", "Test WAV", "WAV-Test"},
    {158, "Playing test.wav", "Lecture de test.wav", "test.wav spielt"},
    {160, "MIDI file not loaded", "Fichier MIDI non chargé", "MIDI-Datei nicht geladen"},
    {161, "MIDI test", "Test MIDI", "MIDI-Test"},
    {162, "Playing test.mid", "Lecture de test.mid", "test.mid spielt"},
    {163, "A key stops the music", "Une touche arrête la musique", "Taste beendet die Musik"},
    {164, "Sound devices do not start", "Le son ne démarre pas", "Ton startet nicht"},
    {165, "Sound effects not loaded", "Effets sonores non chargés", "Effekte nicht geladen"},
    {166, "Play MIDI", "Jouer MIDI", "MIDI spielen"},
    {167, "Play WAV", "Jouer WAV", "WAV spielen"},
    {168, "Back", "Retour", "Zurück"},
    {169, "Sound test", "Test du son", "Tontest"},
    {170, "Out of memory", "Mémoire insuffisante", "Speicher voll"},
    {171, "Vantle! Setup Program", "Vantle! Programme de configuration", "Vantle! Einrichtungsprogramm"},
    {172, "Stored sound settings do not start", "Les réglages son ne démarrent pas",
     "Gespeicherter Ton startet nicht"},
    {173, "Sound card", "Carte son", "Soundkarte"},
    {174, "Control mode", "Mode de commande", "Steuerart"},
    {175, "Define controls", "Définir les commandes", "Steuerung festlegen"},
    {176, "Options", "Options", "Optionen"},
    {177, "Sound test", "Test du son", "Tontest"},
    {178, "Show settings", "Voir les réglages", "Übersicht"},
    {179, "Save and quit", "Enregistrer et quitter", "Speichern und beenden"},
    {180, "Quit without saving", "Quitter sans enregistrer", "Beenden ohne Speichern"},
    {181, "Arrows choose, Enter confirms", "Flèches pour choisir, Entrée pour valider",
     "Pfeile wählen, Eingabe bestätigt"},
    {182, "Esc leaves the menu", "Échap quitte le menu", "Esc verlässt das Menü"},
    {183, "Main menu", "Menu principal", "Hauptmenü"},
    {184, "Choose the sound card", "Choisissez la carte son", "Soundkarte wählen"},
    {185, "Esc keeps the old one", "Échap garde l'ancienne", "Esc behält die alte"},
    {186, "Sound", "Son", "Ton"},
    {187, "Starting the sound devices", "Démarrage du son", "Ton wird gestartet"},
    {188, "Choose \"Play MIDI\" or \"Play WAV\"", "Choisissez \"Jouer MIDI\" ou \"Jouer WAV\"",
     "\"MIDI spielen\" oder \"WAV spielen\" wählen"},
    {189, "Both test files lie beside setup", "Les fichiers de test sont à côté", "Testdateien liegen daneben"},
    {190, "No sound: check the card settings", "Pas de son : vérifiez la carte", "Kein Ton: Karte prüfen"},
    {191, "Windows is running.", "Windows est en marche.", "Windows läuft."},
    {192, "Sound cards are best set up from plain DOS:", "Mieux vaut régler la carte son sous DOS :",
     "Soundkarten richtet man besser unter DOS ein:"},
    {193, "Windows may hold the card and its IRQ,", "Windows peut occuper la carte et son IRQ,",
     "Windows kann Karte und IRQ belegen,"},
    {194, "so a test here may fail or stay silent.", "un test peut alors échouer ou rester muet.",
     "ein Test kann dann scheitern oder stumm bleiben."},
    {195, "Leave Windows, or restart the PC", "Quittez Windows, ou redémarrez le PC", "Windows beenden oder den PC"},
    {196, "in MS-DOS mode, and run SETUP again.", "en mode MS-DOS, puis relancez SETUP.",
     "im MS-DOS-Modus starten, dann SETUP erneut."},
    {197, "You may also go on and choose", "Vous pouvez aussi continuer et choisir",
     "Sie können auch fortfahren und die"},
    {198, "the card and its settings by hand.", "la carte et ses réglages vous-même.",
     "Karte von Hand einstellen."},
    {199, "Setup then writes them as chosen.", "SETUP les enregistre tels quels.", "SETUP speichert sie wie gewählt."},
    {200, "Nothing is changed in Windows.", "Rien n'est changé dans Windows.", "An Windows wird nichts geändert."},
    {201, "Sound device", "Périphérique son", "Tongerät"},
    {202, "Digital audio device", "Périphérique audio", "Digitalgerät"},
    {203, "Sound Blaster 1.x", "Sound Blaster 1.x", "Sound Blaster 1.x"},
    {204, "Sound Blaster 2.0", "Sound Blaster 2.0", "Sound Blaster 2.0"},
    {205, "Sound Blaster Pro", "Sound Blaster Pro", "Sound Blaster Pro"},
    {206, "Sound Blaster Pro 2", "Sound Blaster Pro 2", "Sound Blaster Pro 2"},
    {207, "Sound Blaster 16", "Sound Blaster 16", "Sound Blaster 16"},
    {208, "Sound Blaster AWE32", "Sound Blaster AWE32", "Sound Blaster AWE32"},
    {209, "Model", "Modèle", "Modell"},
    {210, "Port", "Port", "Port"},
    {211, "DMA", "DMA", "DMA"},
    {212, "16-bit DMA", "DMA 16 bits", "16-Bit-DMA"},
    {213, "IRQ", "IRQ", "IRQ"},
    {214, "Port", "Port", "Port"},
    {215, "DMA", "DMA", "DMA"},
    {216, "IRQ", "IRQ", "IRQ"},
    {217, "UltraSound folder:", "Dossier UltraSound :", "UltraSound-Ordner:"},
    {219, "Folder or ultramid.ini missing", "Dossier ou ultramid.ini absent", "Ordner oder ultramid.ini fehlt"},
    {224, "Codec port", "Port du codec", "Codec-Port"},
    {225, "DMA", "DMA", "DMA"},
    {226, "IRQ", "IRQ", "IRQ"},
    {227, "IRQ in use", "IRQ occupée", "IRQ belegt"},
    {228, "Codec port", "Port du codec", "Codec-Port"},
    {229, "DMA", "DMA", "DMA"},
    {230, "IRQ", "IRQ", "IRQ"},
    {231, "MIDI port", "Port MIDI", "MIDI-Port"},
    {232, "Port", "Port", "Port"},
    {233, "DMA", "DMA", "DMA"},
    {234, "IRQ", "IRQ", "IRQ"},
    {235, "16-bit DMA", "DMA 16 bits", "16-Bit-DMA"},
    {236, "MIDI port", "Port MIDI", "MIDI-Port"},
    {237, "MPU-401 port", "Port MPU-401", "MPU-401-Port"},
    {241, "MIDI port", "Port MIDI", "MIDI-Port"},
    {242, "Soundscape does not answer", "Soundscape ne répond pas", "Soundscape antwortet nicht"},
    {243, "Codec port", "Port du codec", "Codec-Port"},
    {244, "DMA", "DMA", "DMA"},
    {245, "IRQ", "IRQ", "IRQ"},
    {246, "MIDI IRQ", "IRQ MIDI", "MIDI-IRQ"},
    {247, "On", "Oui", "An"},
    {248, "Off", "Non", "Aus"},
    {249, "Sound Blaster mode", "Mode Sound Blaster", "Sound-Blaster-Modus"},
    {250, "On", "Oui", "An"},
    {251, "Off", "Non", "Aus"},
    {252, "Old IRQ lines", "Anciennes IRQ", "Alte IRQs"},
    {253, "Port", "Port", "Port"},
    {254, "DMA", "DMA", "DMA"},
    {255, "IRQ", "IRQ", "IRQ"},
    {256, "Port", "Port", "Port"},
    {257, "Mode", "Mode", "Modus"},
    {258, "Port", "Port", "Port"},
    {259, "Memory window", "Fenêtre mémoire", "Speicherfenster"},
    {260, "IRQ", "IRQ", "IRQ"},
    {261, "ISP16 not set up", "ISP16 non configurée", "ISP16 nicht eingerichtet"},
    {262, "Port", "Port", "Port"},
    {263, "DMA", "DMA", "DMA"},
    {264, "IRQ", "IRQ", "IRQ"},
    {268, "Sound settings too long", "Réglages son trop longs", "Toneinstellung zu lang"},
    {269, "Cannot write the sound settings", "Écriture des réglages son impossible",
     "Toneinstellung nicht schreibbar"},
    {270, "trxpro.ini holds a bad value", "trxpro.ini incorrect", "trxpro.ini fehlerhaft"},
    {271, "SNDSCAPE.INI not found", "SNDSCAPE.INI introuvable", "SNDSCAPE.INI fehlt"},
    {272, "Windows folder:", "Dossier Windows :", "Windows-Ordner:"},
    {273, "Type the Windows folder", "Tapez le dossier Windows", "Windows-Ordner eingeben"},
    {275, "system.ini not found", "system.ini introuvable", "system.ini fehlt"},
    {276, "Windows is running: the Soundscape settings", "Windows est en marche : les réglages Soundscape",
     "Windows läuft: die Soundscape-Einstellungen"},
    {277, "come from SNDSCAPE.INI in the Windows folder.", "viennent de SNDSCAPE.INI du dossier Windows.",
     "kommen aus SNDSCAPE.INI im Windows-Ordner."},
    {278, "Check that the card's Windows driver is set up", "Vérifiez que le pilote Windows est installé",
     "Prüfen Sie, ob der Windows-Treiber eingerichtet ist"},
    {279, "and that its values are the ones to keep.", "et que ses valeurs sont les bonnes.",
     "und seine Werte stimmen."},
    {280, "Setup does not change that file.", "SETUP ne modifie pas ce fichier.", "SETUP ändert diese Datei nicht."},
    {281, "Sound Blaster mode", "Mode Sound Blaster", "Sound-Blaster-Modus"},
    {282, "Codec mode", "Mode codec", "Codec-Modus"},
    {283, "Card mode", "Mode de la carte", "Kartenmodus"},
    {284, "Port", "Port", "Port"},
    {285, "DMA", "DMA", "DMA"},
    {286, "IRQ", "IRQ", "IRQ"},
    {287, "Codec port", "Port du codec", "Codec-Port"},
    {288, "DMA", "DMA", "DMA"},
    {289, "IRQ", "IRQ", "IRQ"},
    {290, "Yes", "Oui", "Ja"},  // its first letter answers yes to the quit question
    {292, "No", "Non", "Nein"},
    {293, "Yes", "Oui", "Ja"},
    {294, "Sound option", "Option son", "Tonoption"},
    {295, "No", "Non", "Nein"},
    {296, "Yes", "Oui", "Ja"},
    {297, "Run setup in the game folder (C:\\VANTLE)", "Lancez dans le dossier du jeu (C:\\VANTLE)",
     "Im Spielordner starten (C:\\VANTLE)"},
    {298, "Speed up", "Accélérer", "Beschleunigen"},
    {299, "Setup finished.\n", "Configuration terminée.\n", "Einrichtung beendet.\n"},
};

// The installer's own library gives the slots it shares with the set-up
// program the installer's words.
const SlotText kInstallTexts[] = {
    {3, "Target folder", "Dossier cible", "Zielordner"},
    {12, "Minimal installation", "Installation minimale", "Minimale Installation"},
    // The key prompt's title: it announces an installation done or asks for a disk.
    {92, "Installation", "Installation", "Installation"},
    {297, "Start INSTALL from the folder that holds INSTALL.EXE", "Lancez INSTALL depuis le dossier d'INSTALL.EXE",
     "INSTALL im Ordner von INSTALL.EXE starten"},
};

// Makes text fit between the double quotes that setup_lid_members puts around each value: a quote
// or backslash gets a backslash before it, and a newline becomes the two characters backslash and
// n. For example, slot 84's English "Error: %s" plus newline comes out as Error: %s\n, with a
// literal backslash. Every other byte, UTF-8 bytes included, is copied unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A newline is neither a quote nor a backslash, so this test and the newline test below never
    // both apply to the same character.
    if (c == '"' || c == '\\') out += '\\';
    // The continue skips the plain copy below, so no raw line break ever goes into a quoted value
    // and splits a line of the member.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Decimal text of n, used for the slot keys such as Instr_12 and for function-key names such as
// F5.
std::string number(int n) { return std::to_string(n); }

// The key names: English, French, German (UTF-8). Empty: "Key NN" in each language.
struct KeyNames {
  // Scan code of the key; setup_key_name returns the first entry whose code matches.
  int code;
  const char* en;
  const char* fr;
  const char* de;
};
// Searched before any computed name, so an entry here overrides the letter, digit and function-key
// rules in setup_key_name; codes neither here nor in those rules get the hex "Key NN" form. Code 0
// is named "-" in all three languages.
const KeyNames kKeyNames[] = {
    {0x00, "-", "-", "-"},
    {0x01, "Esc", "Échap", "Esc"},
    {0x0C, "Minus", "Moins", "Minus"},
    {0x0D, "Equals", "Égal", "Gleich"},
    {0x0E, "Backspace", "Retour arrière", "Rücktaste"},
    {0x0F, "Tab", "Tab", "Tab"},
    {0x1A, "Left bracket", "Crochet gauche", "Klammer auf"},
    {0x1B, "Right bracket", "Crochet droit", "Klammer zu"},
    {0x1C, "Enter", "Entrée", "Eingabe"},
    {0x1D, "Ctrl", "Ctrl", "Strg"},
    {0x27, ";", ";", ";"},
    {0x28, "Apostrophe", "Apostrophe", "Apostroph"},
    {0x29, "Grave", "Grave", "Gravis"},
    {0x2A, "Left Shift", "Maj gauche", "Umschalt links"},
    {0x2B, "Backslash", "Barre inverse", "Backslash"},
    {0x33, "Comma", "Virgule", "Komma"},
    {0x34, "Period", "Point", "Punkt"},
    {0x35, "Slash", "Barre oblique", "Schrägstrich"},
    {0x36, "Right Shift", "Maj droite", "Umschalt rechts"},
    {0x37, "Keypad *", "Pavé *", "Ziffernblock *"},
    {0x38, "Alt", "Alt", "Alt"},
    {0x39, "Space", "Espace", "Leertaste"},
    {0x3A, "Caps Lock", "Verr Maj", "Feststell"},
    {0x45, "Num Lock", "Verr Num", "Num"},
    {0x46, "Scroll Lock", "Arrêt défil", "Rollen"},
    {0x47, "Home", "Début", "Pos1"},
    {0x48, "Up", "Haut", "Oben"},
    {0x49, "Page Up", "Page préc", "Bild auf"},
    {0x4A, "Keypad -", "Pavé -", "Ziffernblock -"},
    {0x4B, "Left", "Gauche", "Links"},
    {0x4C, "Keypad 5", "Pavé 5", "Ziffernblock 5"},
    {0x4D, "Right", "Droite", "Rechts"},
    {0x4E, "Keypad +", "Pavé +", "Ziffernblock +"},
    {0x4F, "End", "Fin", "Ende"},
    {0x50, "Down", "Bas", "Unten"},
    {0x51, "Page Down", "Page suiv", "Bild ab"},
    {0x52, "Insert", "Inser", "Einfg"},
    {0x53, "Delete", "Suppr", "Entf"},
    {0x57, "F11", "F11", "F11"},
    {0x58, "F12", "F12", "F12"},
};

}  // namespace

// Converts UTF-8 to code page 437 one character at a time: ASCII bytes are copied, and each
// multi-byte sequence is looked up in kMap and becomes its single CP437 byte, or '?' if it is not
// there. For example, "Échap" is six UTF-8 bytes (É takes two) and comes out as five bytes, 0x90
// followed by "chap". Any letter added to the texts above needs an entry in kMap, or it shows as
// '?'.
std::string to_cp437(const std::string& utf8) {
  // Built once, on the first call, and shared by every later call; each key is the UTF-8 byte
  // sequence of one letter.
  static const std::map<std::string, char> kMap = {
      {"é", char(0x82)}, {"è", char(0x8A)}, {"ê", char(0x88)}, {"à", char(0x85)}, {"â", char(0x83)},
      {"ç", char(0x87)}, {"ô", char(0x93)}, {"û", char(0x96)}, {"ù", char(0x97)}, {"î", char(0x8C)},
      {"ï", char(0x8B)}, {"ë", char(0x89)}, {"ä", char(0x84)}, {"ö", char(0x94)}, {"ü", char(0x81)},
      {"Ä", char(0x8E)}, {"Ö", char(0x99)}, {"Ü", char(0x9A)}, {"ß", char(0xE1)}, {"É", char(0x90)},
      {"À", char(0x85)},
  };
  std::string out;
  // i moves by the length of each sequence rather than by one byte, so a multi-byte letter is
  // converted once and not byte by byte.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = uint8_t(utf8[i]);
    // Bytes below 0x80 are plain ASCII and are the same in code page 437.
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    // The length comes from the lead byte alone: 0xC0 to 0xDF gives 2, 0xE0 to 0xEF gives 3, and
    // any other byte with the high bit set gives 4. substr stops at the end of the string, so a
    // short sequence at the end still ends the loop, because i then passes size().
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    auto it = kMap.find(utf8.substr(i, n));
    // An unknown sequence becomes a single '?', so each character still takes exactly one byte in
    // the output.
    out += it != kMap.end() ? it->second : '?';
    i += n;
  }
  return out;
}

// Looks a slot up for a program and language. For the installer, kInstallTexts is searched first,
// so its four slots (3, 12, 92 and 297) take the installer's words; every other slot, and every
// slot for any other program, comes from kTexts. For example, slot 92 in French is "Installation"
// for the installer and "Question" otherwise.
std::string setup_text(int language, int slot, LidFor program) {
  if (program == LidFor::Install)
    for (const SlotText& t : kInstallTexts)
      if (t.slot == slot) return language == 1 ? t.en : language == 2 ? t.fr : t.de;
  // Reached for the installer only when kInstallTexts has no entry for the slot.
  for (const SlotText& t : kTexts)
    if (t.slot == slot) return language == 1 ? t.en : language == 2 ? t.fr : t.de;
  // A slot in neither table (27 or 159, for example) gives an empty string, and setup_lid_members
  // still writes it as an empty quoted value.
  return "";
}

// Names scan code `code`. It tries kKeyNames first, then the fixed rows of digits, letters and
// function keys, which are the same in every language, then a hex name in the chosen language. For
// example, 0x05 gives '1' + 3 = "4", 0x3F gives F(0x3F - 0x3A) = "F5", and 0x54 gives "Key 54",
// "Touche 54" or "Taste 54".
std::string setup_key_name(int language, int code) {
  for (const KeyNames& k : kKeyNames)
    if (k.code == code) return language == 1 ? k.en : language == 2 ? k.fr : k.de;
  // The three letter rows are indexed from the first scan code of each row: 10 letters for 0x10 to
  // 0x19, 9 for 0x1E to 0x26 and 7 for 0x2C to 0x32, so every code in each range falls inside its
  // string.
  static const char kRow1[] = "QWERTYUIOP", kRow2[] = "ASDFGHJKL", kRow3[] = "ZXCVBNM";
  // Codes 0x02 to 0x0A are the digits 1 to 9 in order; 0x0B is the 0 after 9, so it is handled
  // apart from the '1' + offset rule.
  if (code >= 0x02 && code <= 0x0B) return std::string(1, code == 0x0B ? '0' : char('1' + code - 2));
  if (code >= 0x10 && code <= 0x19) return std::string(1, kRow1[code - 0x10]);
  if (code >= 0x1E && code <= 0x26) return std::string(1, kRow2[code - 0x1E]);
  if (code >= 0x2C && code <= 0x32) return std::string(1, kRow3[code - 0x2C]);
  // 0x3B to 0x44 are F1 to F10; F11 and F12 lie elsewhere (0x57 and 0x58) and come from kKeyNames.
  if (code >= 0x3B && code <= 0x44) return "F" + number(code - 0x3A);
  // Eight bytes hold two hex digits and the terminator for the 0 to 127 codes that
  // setup_lid_members passes, with room for a few more digits.
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", code);
  return std::string(language == 1 ? "Key " : language == 2 ? "Touche " : "Taste ") + hex;
}

// Returns six members, in order SETUP.EN, KEYBOARD.EN, SETUP.FR, KEYBOARD.FR, SETUP.GE,
// KEYBOARD.GE. Each text member holds one Instr line for every slot from 1 to 300, even when the
// text is empty, plus the extra lines described below, and is then converted to code page 437. The
// same language number drives setup_text, setup_key_name and both member-name arrays.
std::vector<LidMember> setup_lid_members(LidFor program) {
  // Index 0 is empty and never used, because the loop below starts at language 1 and so lines the
  // index up with the language number.
  static const char* const kLanguageMembers[4] = {"", "SETUP.EN", "SETUP.FR", "SETUP.GE"};
  static const char* const kKeyMembers[4] = {"", "KEYBOARD.EN", "KEYBOARD.FR", "KEYBOARD.GE"};
  std::vector<LidMember> members;
  // Language 2 is French, which the eol choice below also relies on; 1 and 3 are English and
  // German.
  for (int language = 1; language <= 3; ++language) {
    // The French member ends its lines with CR LF, the others with LF alone.
    const std::string eol = language == 2 ? "\r\n" : "\n";
    // This line and the next are ASCII only, so to_cp437 leaves them unchanged.
    std::string text = "Title\"Vantle!\"" + eol;              // a key that names no slot
    // Placed before the loop, so the real slot 173 line written below comes after this one in the
    // member.
    text += "Instr_173\"Sound hardware\"" + eol;                // the later line wins
    // Slots run up to 300 and kTexts ends at 299, so every listed slot is written.
    for (int slot = 1; slot <= 300; ++slot) {
      // Escaping comes before the slot 171 change below, so the backslash added there is not
      // doubled.
      std::string value = escaped(setup_text(language, slot, program));
      // replace throws if find returns npos, so slot 171's text must contain a 'V' in every
      // language; each of its three texts now begins with "Vantle!".
      if (slot == 171) value.replace(value.find('V'), 1, "\\V");  // an escaped plain letter
      std::string key = "Instr_" + number(slot);
      if (slot == 12) key = "  instr_12 ";  // blanks and lower case
      // The key is followed directly by the opening quote, with no blank between them.
      text += key + "\"" + value + "\"";
      // Text after the closing quote stays on the same line as slot 91's value.
      if (slot == 91) text += " closing line of every box";  // ignored
      text += eol;
    }
    // END comes after slot 300, so the line that follows it repeats slot 1 beyond the end marker.
    text += "END" + eol;
    text += "Instr_1\"after the end\"" + eol;  // never read
    // The whole member is converted at once, so all accented text in kTexts passes through
    // to_cp437.
    members.push_back({kLanguageMembers[language], to_cp437(text)});

    // Key names: CR and LF after every line, the last one too.
    std::string keys = "; key names of scan codes 0 to 127\r\n\r\n";
    // All 128 codes get a line, so unnamed codes carry their hex names, for example 54 "Key 54" in
    // English, quoted because the name has a space.
    for (int code = 0; code < 128; ++code) {
      std::string name = setup_key_name(language, code);
      // Four bytes fit two hex digits and the terminator, which is enough because code stays below
      // 128.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", code);
      // For 0x10, only the name Q is written, without its hex code; that is the single-token line.
      if (code == 0x10) keys += "Q";          // one token: code and name
      else if (code == 0x27) keys += "  ;";   // blanks before it: an entry, not a comment
      else if (name.find(' ') != std::string::npos) keys += std::string(hex) + " \"" + name + "\"";
      else keys += std::string(hex) + " " + name;
      // The key member always ends its lines with CR LF, in every language.
      keys += "\r\n";
      // The blank-only line goes between the lines for 0x3F (F5) and 0x40.
      if (code == 0x3F) keys += "   \r\n";  // blank lines are skipped
    }
    // The last line, after code 0x7F, ends with CR LF like every other line.
    keys += "Z *END\r\n";
    // The key member's name comes from the same language index as the text member pushed before
    // it.
    members.push_back({kKeyMembers[language], to_cp437(keys)});
  }
  return members;
}

}  // namespace tools

"""Page states and images for the page tests, shaped like the program's state document."""
import base64
import copy
import struct
import zlib


def png(width, height, rgba):
    raw = b''.join(b'\x00' + bytes(rgba) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def data_url(width, height, rgba):
    return 'data:image/png;base64,' + base64.b64encode(png(width, height, rgba)).decode()


BACKGROUND = data_url(150, 128, (60, 70, 90, 255))
KNOB = data_url(20, 20, (230, 230, 230, 255))
TOGGLE = data_url(40, 20, (200, 200, 200, 255))
LED = data_url(20, 10, (255, 40, 40, 255))
THUMB = data_url(30, 25, (90, 60, 60, 255))


def knob(slot, index, label, value, **extra):
    k = {'slotIndex': slot, 'knobIndex': index, 'dawParameter': index + 1, 'label': label,
         'value': value, 'xPercent': 20.0 + 25 * index, 'yPercent': 40.0, 'sizePercent': 12.0,
         'isToggle': False, 'isVirtual': False, 'isFileSelector': False, 'virtualType': '',
         'responseCurve': '', 'key': label.lower(), 'stepCount': 0, 'knobUrl': '',
         'toggleOffUrl': '', 'toggleOnUrl': '', 'toggleSprite': False, 'ledXPercent': 0,
         'ledYPercent': 0, 'ledSizePercent': 0, 'ledOffUrl': '', 'ledOnUrl': '', 'ledSprite': False}
    k.update(extra)
    return k


def pedal(index, name, **extra):
    p = {'slotIndex': index, 'parameterIndex': index, 'index': index, 'id': f'pedal-{index}',
         'name': name, 'manufacturer': 'ZELK AUDIO', 'category': 'Drive', 'setupMode': 'advanced',
         'isFavorite': False, 'backgroundUrl': BACKGROUND, 'thumbUrl': THUMB, 'knobUrl': KNOB,
         'pedalBaseUrl': '', 'pedalColourUrl': '', 'pedalAddonsUrl': '', 'finish': 'satin',
         'pedalColourMode': 'solid', 'pedalColourOpacity': 1, 'pedalBaseVisible': True,
         'pedalColourVisible': True, 'pedalAddonsVisible': True, 'pedalMirrorVisible': True,
         'customLayers': [], 'knobAngle': 0,
         'knobs': [knob(index, 0, 'Gain', 0.5), knob(index, 1, 'Level', 0.25, stepCount=4),
                   knob(index, 2, 'Boost', 0.0, isToggle=True, toggleOffUrl=TOGGLE, toggleOnUrl=TOGGLE,
                        toggleSprite=True, ledOffUrl=LED, ledOnUrl=LED, ledSprite=True,
                        ledXPercent=70, ledYPercent=15, ledSizePercent=5)],
         'texts': [{'text': name.upper(), 'xPercent': 50, 'yPercent': 80, 'fontSizePercent': 5,
                    'fontSize': 75, 'colour': '#ffffff', 'alpha': 1, 'bold': True, 'italic': False,
                    'underline': False, 'visible': True, 'fontName': ''}]}
    p.update(extra)
    return p


def state(pedal_count=3):
    pedals = [pedal(i, n) for i, n in enumerate(['Amber Drive', 'Blue Fuzz', 'Cedar Boost', 'Delta Comp',
                                                  'Echo Verb'][:pedal_count])]
    if pedal_count > 5:
        pedals += [pedal(i, f'Pedal {i:02d}') for i in range(5, pedal_count)]
    return {
        'currentPedalIndex': 0, 'totalPedalCount': len(pedals), 'activeNamFileName': 'gain_5.nam',
        'modelSize': 1.0, 'settingsModelSize': 100.0, 'modelSizeAvailable': True,
        'modelSizeBreakpoints': [0.25, 0.5, 1.0], 'inputGainDb': 0.0, 'outputGainDb': -3.0,
        'outputMuted': True, 'standaloneAudioAvailable': True, 'pedalsFolder': '/home/user/Pedals',
        'favorites': [], 'showDonationDisclaimer': True, 'appVersion': '1.0.6', 'noticeConsent': '',
        'noticeSkippedVersion': '', 'showUpdateNotices': True, 'showNewsNotices': True,
        'dismissedNewsIds': [], 'noticeSupported': True, 'accentColor': 'neutral',
        'mainBackgroundUrl': '', 'mainBackgroundName': 'Default Background',
        'tone3000Status': 'Not logged in', 'tone3000LoginLabel': 'Login', 'tone3000Connected': False,
        'quickSetupNamFiles': [], 'quickSetupMappingRows': [], 'systemFonts': [],
        'quickSetupNamFolder': '', 'quickSetupFolderLabel': 'Choose path...',
        'quickSetupPictureDataUrl': '', 'quickSetupPictureName': '', 'enclosurePictureDataUrl': '',
        'enclosurePictureName': '', 'controlImageDataUrl': '',
        'controlAssets': {'knob': [], 'toggle': [], 'led': []}, 'pedals': pedals,
    }


AUDIO = {
    'available': True, 'driver': 'ALSA', 'requiredInputChannels': 1, 'requiredOutputChannels': 2,
    'bufferSizes': [32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192],
    'inputDevices': [{'name': 'Card In', 'channels': 2, 'sampleRates': [44100, 48000]}],
    'outputDevices': [{'name': 'Card Out', 'channels': 2, 'sampleRates': [48000, 96000]}],
    'settings': {'inputDevice': 'Card In', 'outputDevice': 'Card Out', 'sampleRate': 48000,
                 'bufferSize': 256, 'inputChannel': 1, 'outputChannel': 1},
}


def default_replies(s):
    """What the stand-in answers when a test sets nothing else."""
    patch = {'__patch': True}
    return {
        'getState': s,
        'selectPedal': {'__echo': ['currentPedalIndex']},
        'setKnobValue': {'__echo': ['knobSlotIndex', 'knobIndex', 'knobValue'], '__with': {'__render': False}},
        'setModelSize': {'__echo': ['settingsModelSize']},
        'setInputGainDb': {'__echo': ['inputGainDb']},
        'setOutputGainDb': {'__echo': ['outputGainDb']},
        'setOutputMuted': {'__echo': ['outputMuted']},
        'toggleFavorite': patch, 'choosePedalsFolder': patch, 'resetPedalsFolder': s,
        'importPedalFolder': {'cancelled': True}, 'deletePedal': s,
        'setAccentColor': {'__echo': ['accentColor']},
        'getStandaloneAudioSettings': AUDIO, 'setStandaloneAudioSettings': AUDIO,
    }


def with_replies(s, **replies):
    out = default_replies(s)
    out.update(replies)
    return copy.deepcopy(out)

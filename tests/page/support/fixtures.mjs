// Page states and images for the page tests, shaped like the program's state document.
import { deflateSync } from 'node:zlib';

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(kind, data) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(kind, 'latin1'), data]);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(body));
  return Buffer.concat([head, body, tail]);
}

// A PNG of one colour.
export function png(width, height, rgba) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill(rgba).flat())]);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array(height).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}

export const dataUrl = (w, h, rgba) => 'data:image/png;base64,' + png(w, h, rgba).toString('base64');

export const BACKGROUND = dataUrl(150, 128, [60, 70, 90, 255]);
export const KNOB = dataUrl(20, 20, [230, 230, 230, 255]);
export const TOGGLE = dataUrl(40, 20, [200, 200, 200, 255]);
export const LED = dataUrl(20, 10, [255, 40, 40, 255]);
export const THUMB = dataUrl(30, 25, [90, 60, 60, 255]);

export function knob(slot, index, label, value, extra = {}) {
  return {
    slotIndex: slot, knobIndex: index, dawParameter: index + 1, label, value, xPercent: 20 + 25 * index,
    yPercent: 40, sizePercent: 12, isToggle: false, isVirtual: false, isFileSelector: false, virtualType: '',
    responseCurve: '', key: label.toLowerCase(), stepCount: 0, knobUrl: '', toggleOffUrl: '', toggleOnUrl: '',
    toggleSprite: false, ledXPercent: 0, ledYPercent: 0, ledSizePercent: 0, ledOffUrl: '', ledOnUrl: '',
    ledSprite: false, ...extra,
  };
}

export function pedal(index, name, extra = {}) {
  return {
    slotIndex: index, parameterIndex: index, index, id: `pedal-${index}`, name, manufacturer: 'ZELK AUDIO',
    category: 'Drive', setupMode: 'advanced', isFavorite: false, backgroundUrl: BACKGROUND, thumbUrl: THUMB,
    knobUrl: KNOB, pedalBaseUrl: '', pedalColourUrl: '', pedalAddonsUrl: '', finish: 'satin',
    pedalColourMode: 'solid', pedalColourOpacity: 1, pedalBaseVisible: true, pedalColourVisible: true,
    pedalAddonsVisible: true, pedalMirrorVisible: true, customLayers: [], knobAngle: 0,
    knobs: [knob(index, 0, 'Gain', 0.5), knob(index, 1, 'Level', 0.25, { stepCount: 4 }),
      knob(index, 2, 'Boost', 0, {
        isToggle: true, toggleOffUrl: TOGGLE, toggleOnUrl: TOGGLE, toggleSprite: true, ledOffUrl: LED,
        ledOnUrl: LED, ledSprite: true, ledXPercent: 70, ledYPercent: 15, ledSizePercent: 5,
      })],
    texts: [{
      text: name.toUpperCase(), xPercent: 50, yPercent: 80, fontSizePercent: 5, fontSize: 75, colour: '#ffffff',
      alpha: 1, bold: true, italic: false, underline: false, visible: true, fontName: '',
    }],
    ...extra,
  };
}

const NAMES = ['Amber Drive', 'Blue Fuzz', 'Cedar Boost', 'Delta Comp', 'Echo Verb'];

// A pedal without pictures, as the program measures it: on a 1 x 1 picture every position
// and size in percent is its pixel value x 100.
export function pictureless(index, name) {
  const p = pedal(index, name, { backgroundUrl: '', thumbUrl: '', knobUrl: '' });
  p.knobs = p.knobs.map((k, i) => ({ ...k, xPercent: 30000 + 60000 * i, yPercent: 50000, sizePercent: 20000,
    ledXPercent: 120000, ledYPercent: 20000, ledSizePercent: 4000 }));
  p.texts = p.texts.map((t) => ({ ...t, xPercent: 75000, yPercent: 110000, fontSizePercent: 8000, colour: '#000000' }));
  return p;
}

export function state(pedalCount = 3) {
  const pedals = Array.from({ length: pedalCount },
    (_, i) => pedal(i, i < NAMES.length ? NAMES[i] : `Pedal ${String(i).padStart(2, '0')}`));
  return {
    currentPedalIndex: 0, totalPedalCount: pedals.length, activeNamFileName: 'gain_5.nam', modelLoadError: '', modelSize: 1,
    settingsModelSize: 100, modelSizeAvailable: true, modelSizeBreakpoints: [0.25, 0.5, 1], inputGainDb: 0,
    outputGainDb: -3, outputMuted: true, standaloneAudioAvailable: true, pedalsFolder: '/home/user/Pedals',
    favorites: [], showDonationDisclaimer: true, appVersion: '1.0.6', noticeConsent: '',
    noticeSkippedVersion: '', showUpdateNotices: true, showNewsNotices: true, dismissedNewsIds: [],
    noticeSupported: true, accentColor: 'neutral', mainBackgroundUrl: '', mainBackgroundName: 'Default Background',
    tone3000Status: 'Not logged in', tone3000LoginLabel: 'Login', tone3000Connected: false,
    quickSetupNamFiles: [], quickSetupMappingRows: [], systemFonts: [], quickSetupNamFolder: '',
    quickSetupFolderLabel: 'Choose path...', quickSetupPictureDataUrl: '', quickSetupPictureName: '',
    enclosurePictureDataUrl: '', enclosurePictureName: '', controlImageDataUrl: '',
    controlAssets: { knob: [], toggle: [], led: [] }, pedals,
  };
}

export const AUDIO = {
  available: true, running: true, driver: 'ALSA', requiredInputChannels: 1, requiredOutputChannels: 2,
  bufferSizes: [32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192],
  inputDevices: [{ name: 'Card In', channels: 2, sampleRates: [44100, 48000] }],
  outputDevices: [{ name: 'Card Out', channels: 2, sampleRates: [48000, 96000] }],
  settings: { inputDevice: 'Card In', outputDevice: 'Card Out', sampleRate: 48000, bufferSize: 256,
    inputChannel: 1, outputChannel: 1 },
};

// What the stand-in answers when a test sets nothing else. "__echo" answers a patch of the
// request's own parameters under these keys.
export function defaultReplies(s) {
  const patch = { __patch: true };
  return {
    getState: s,
    selectPedal: { __echo: ['currentPedalIndex'] },
    setKnobValue: { __echo: ['knobSlotIndex', 'knobIndex', 'knobValue'], __with: { __render: false } },
    setModelSize: { __echo: ['settingsModelSize'] },
    setInputGainDb: { __echo: ['inputGainDb'] },
    setOutputGainDb: { __echo: ['outputGainDb'] },
    setOutputMuted: { __echo: ['outputMuted'] },
    toggleFavorite: patch, choosePedalsFolder: patch, resetPedalsFolder: s,
    importPedalFolder: { cancelled: true }, deletePedal: s,
    setAccentColor: { __echo: ['accentColor'] },
    getStandaloneAudioSettings: AUDIO, setStandaloneAudioSettings: AUDIO,
  };
}

export function withReplies(s, replies = {}) {
  return structuredClone({ ...defaultReplies(s), ...replies });
}

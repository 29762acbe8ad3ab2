// The page in Chromium: every screen's tests, then the check that all of them together made
// the page send every request the program answers.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import './player.mjs';
import './screens.mjs';
import './access.mjs';
import './recorded.mjs';
import './layout.mjs';
import './making.mjs';
import './setup.mjs';
import './focus.mjs';
import { SENT_NAMES, tearDown } from './support/page.mjs';

after(tearDown);

const ALL_NAMES = [
  'getState', 'uiReady', 'toggleFavorite', 'choosePedalsFolder', 'resetPedalsFolder',
  'chooseQuickSetupNamFolder', 'importPedalFolder', 'savePedalThumbnail', 'prepareQuickSetupMapping',
  'renameQuickSetupNamFile', 'forgetQuickSetupNamFolder', 'chooseMainBackground', 'chooseQuickSetupPicture',
  'choosePedalEnclosureImage', 'chooseControlImage', 'removeControlAsset', 'selectPedal',
  'setKnobValue', 'setModelSize', 'setInputGainDb', 'setOutputGainDb', 'setOutputMuted',
  'setNoticeConsent', 'setStartupNotice', 'markNewsItemSeen', 'dismissNewsItem', 'skipNoticeVersion',
  'fetchNotices', 'openNoticeLink', 'hideDonationDisclaimer', 'openDonationPage', 'openWebsitePage',
  'getStandaloneAudioSettings', 'setStandaloneAudioSettings', 'setAppearance', 'setAccentColor',
  'getPedalSetup', 'quickSetupPedal', 'updatePedalSetup', 'deletePedal', 'loginTone3000',
  'disconnectTone3000', 'selectQuickSetupTone3000', 'searchTone3000', 'listTone3000', 'selectTone3000',
  'cancelTone3000Authorization', 'tone3000Details', 'downloadTone3000', 'cancelTone3000Download',
];

test('the page sent every request name the program answers', () => {
  assert.equal(new Set(ALL_NAMES).size, 50);
  assert.deepEqual(ALL_NAMES.filter((n) => !SENT_NAMES.has(n)), []);
});

"""Runs the page tests in Chromium; with every test module run, also checks that the page
sent every request name the program answers."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import pagetest  # noqa: E402

ALL_NAMES = {
    'getState', 'uiReady', 'toggleFavorite', 'choosePedalsFolder', 'resetPedalsFolder',
    'chooseQuickSetupNamFolder', 'importPedalFolder', 'savePedalThumbnail', 'prepareQuickSetupMapping',
    'renameQuickSetupNamFile', 'chooseMainBackground', 'chooseQuickSetupPicture',
    'choosePedalEnclosureImage', 'chooseControlImage', 'removeControlAsset', 'selectPedal',
    'setKnobValue', 'setModelSize', 'setInputGainDb', 'setOutputGainDb', 'setOutputMuted',
    'setNoticeConsent', 'setStartupNotice', 'markNewsItemSeen', 'dismissNewsItem', 'skipNoticeVersion',
    'fetchNotices', 'openNoticeLink', 'hideDonationDisclaimer', 'openDonationPage', 'openWebsitePage',
    'getStandaloneAudioSettings', 'setStandaloneAudioSettings', 'setAppearance', 'setAccentColor',
    'getPedalSetup', 'quickSetupPedal', 'updatePedalSetup', 'deletePedal', 'loginTone3000',
    'disconnectTone3000', 'selectQuickSetupTone3000', 'searchTone3000', 'listTone3000', 'selectTone3000',
    'cancelTone3000Authorization', 'tone3000Details', 'downloadTone3000', 'cancelTone3000Download',
}


def main():
    pattern = sys.argv[1] if len(sys.argv) > 1 else 'test_*.py'
    suite = unittest.defaultTestLoader.discover(HERE, pattern=pattern)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    ok = result.wasSuccessful()
    if ok and pattern == 'test_*.py':
        missing = sorted(ALL_NAMES - pagetest.SENT_NAMES)
        if missing:
            print('requests the page never sent:', ', '.join(missing))
            ok = False
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())

"""Library, settings, audio, quick setup, editor and TONE3000: the request each action sends,
and what shows."""
import fixtures
from pagetest import PageTest

PATCH = {'__patch': True}
TYPED = 'Grüße ñ 🎸 "q" \\ <b>&amp; ~!@#$%^*()_+{}|:?`-=[];\',./'


def tone(i):
    return {'id': f't{i}', 'title': f'Tone {i}', 'creator': 'maker', 'creatorAvatarUrl': fixtures.THUMB,
            'imageUrl': 'http://insecure.example/x.png', 'gear': 'pedal', 'architecture': 'a2', 'downloadCount': 7}


SEARCH = {'tones': [tone(1), tone(2)], 'page': 1, 'totalPages': 2, 'total': 30}
DETAILS = {'tone': tone(1) | {'description': 'A tone.'}, 'architecture': 'a2', 'modelCount': 2,
           'models': [{'id': 'm1', 'name': 'Low', 'architecture': 'a2'}, {'id': 'm2', 'name': 'High', 'architecture': 'a2'}]}
NOTICES = {'latestVersion': '1.0.7', 'updateUrl': 'https://example.invalid/dl', 'releaseNotes': 'Fixes.',
           'updateAvailable': True, 'news': [{'id': 'n1', 'kicker': 'News', 'title': 'Hello', 'body': 'Body',
                                              'actionLabel': 'Read', 'actionUrl': 'https://example.invalid/n1'}]}


class ScreensTest(PageTest):
    def run_rows(self, rows):
        b = self.browser
        for action, name, params in rows:
            with self.subTest(name=name):
                self.clear_sent()
                action()
                call = self.last_call(name)
                if params is not None:
                    self.assertEqual(params, call['params'])
                yield call

    def show(self, screen):
        self.browser.click(f'#tab-{screen}')

    def test_library_requests(self):
        b = self.open_page(deletePedal=fixtures.state(2), importPedalFolder=fixtures.state(4))
        self.show('library')
        self.shot('library')
        rows = [
            (lambda: b.click('.pedal-card .fav'), 'toggleFavorite', ['Amber Drive']),
            (lambda: b.click('.toolbar button:nth-child(2)'), 'choosePedalsFolder', []),
            (lambda: b.click('.toolbar button:nth-child(3)'), 'resetPedalsFolder', []),
            (lambda: b.click('.toolbar button:nth-child(1)'), 'importPedalFolder', []),
            (lambda: (b.click('.pedal-card:nth-child(2) .danger'), b.click('#delete-dialog button[value=delete]')), 'deletePedal', [1]),
        ]
        calls = list(self.run_rows(rows))
        self.assertEqual('pedal-1', calls[-1]['pedalId'])
        b.wait("return document.querySelectorAll('.pedal-card').length === 2")
        self.assertEqual({'importPedalFolder': True, 'deletePedal': True, 'toggleFavorite': False},
                         b.js("return {importPedalFolder: __fake.busy.importPedalFolder, deletePedal: __fake.busy.deletePedal,"
                              " toggleFavorite: __fake.busy.toggleFavorite}"))
        # Escape keeps the pedal and gives focus back to its delete button.
        self.clear_sent()
        b.click('.pedal-card .danger')
        self.assertTrue(b.js("return document.querySelector('#delete-dialog').open"))
        b.press('Escape')
        self.assertFalse(b.js("return document.querySelector('#delete-dialog').open"))
        self.assertTrue(b.js("return document.activeElement.classList.contains('danger')"))
        self.assertEqual([], [c for c in self.sent() if c['name'] == 'deletePedal'])

    def test_settings_requests(self):
        b = self.open_page(
            setNoticeConsent=PATCH, setStartupNotice=PATCH, fetchNotices=NOTICES, markNewsItemSeen=PATCH,
            dismissNewsItem=PATCH, skipNoticeVersion=PATCH, openNoticeLink=PATCH, hideDonationDisclaimer=PATCH,
            openDonationPage=PATCH, openWebsitePage=PATCH, setAppearance=fixtures.state(),
            chooseMainBackground={'__patch': True, 'mainBackgroundCandidatePath': '/pics/bg.png',
                                  'mainBackgroundUrl': fixtures.THUMB, 'mainBackgroundName': 'bg.png'})
        self.show('settings')
        rows = [
            (lambda: b.click('.swatch[data-colour="#3D8BD9"]'), 'setAccentColor', ['#3D8BD9']),
            (lambda: (b.js("document.querySelector('#accent-field').value = ''"), b.type_into('#accent-field', '#12ab34'), b.press('Enter')),
             'setAccentColor', ['#12ab34']),
            (lambda: b.click('#notice-consent'), 'setNoticeConsent', [True]),
            (lambda: b.click('#show-updates'), 'setStartupNotice', ['updates', False]),
            (lambda: b.click('#show-news'), 'setStartupNotice', ['news', False]),
            (lambda: b.click('#show-donation'), 'setStartupNotice', ['donation', False]),
            (lambda: b.click('#fetch-notices'), 'fetchNotices', []),
            (lambda: b.click('#notices .notice.update button'), 'openNoticeLink', ['https://example.invalid/dl']),
            (lambda: b.click('#notices .notice.update button:nth-child(2)'), 'skipNoticeVersion', ['1.0.7']),
            (lambda: b.click('.notice-list .notice button:nth-child(2)'), 'markNewsItemSeen', ['n1']),
            (lambda: b.click('.notice-list .notice button:nth-child(3)'), 'dismissNewsItem', ['n1']),
            (lambda: b.click('#donation-note button'), 'openDonationPage', []),
            (lambda: b.click('#donation-note button:nth-child(2)'), 'hideDonationDisclaimer', []),
            (lambda: b.js("[...document.querySelectorAll('#screen-settings button')].find(x => x.textContent === 'Stompforge website').click()"), 'openWebsitePage', []),
            (lambda: b.js("[...document.querySelectorAll('#screen-settings button')].find(x => x.textContent === 'Choose background...').click()"), 'chooseMainBackground', []),
            (lambda: b.click('#save-background'), 'setAppearance', ['#12ab34', 'replace', '/pics/bg.png']),
            (lambda: b.js("[...document.querySelectorAll('#screen-settings button')].find(x => x.textContent === 'Default background').click()"), 'setAppearance', ['neutral', 'reset']),
        ]
        list(self.run_rows(rows))
        self.shot('settings')
        # A colour that is no colour stays in the field with its message.
        b.js("document.querySelector('#accent-field').value = ''")
        b.type_into('#accent-field', 'red')
        b.press('Enter')
        b.wait("return document.querySelector('#look-error').textContent.includes('six hexadecimal')")
        self.assertEqual('red', b.js("return document.querySelector('#accent-field').value"))

    def test_audio_settings(self):
        b = self.open_page(setStandaloneAudioSettings={'__patch': True, 'error': 'The selected buffer size is not supported.'})
        b.js('window.__StompforgeOpenAudioSettings()')
        b.wait("return document.querySelector('#audio-buffer')")
        self.shot('audio')
        b.js("const s = document.querySelector('#audio-buffer'); s.value = '128'")
        b.click('#audio-apply')
        call = self.last_call('setStandaloneAudioSettings')
        self.assertEqual({'inputDevice': 'Card In', 'outputDevice': 'Card Out', 'sampleRate': 48000, 'bufferSize': 128,
                          'inputChannel': 1, 'outputChannel': 1}, call['params'][0])
        b.wait("return document.querySelector('#audio-error').textContent.includes('buffer size')")
        b.press('Escape')
        self.assertFalse(b.js("return document.querySelector('#audio-dialog').open"))
        # Without a working audio system the panel says why.
        self.set_reply('getStandaloneAudioSettings', fixtures.AUDIO | {'available': False, 'inputDevices': [], 'outputDevices': []})
        b.click('#audio-button')
        b.wait("return document.querySelector('#audio-body .note')")
        self.assertTrue(b.js("return document.querySelector('#audio-apply').disabled"))

    def test_quick_setup_and_editor(self):
        s = fixtures.state()
        chosen = dict(s, quickSetupNamFolder='/caps/Fuzz', quickSetupFolderLabel='Fuzz',
                      quickSetupNamFiles=['gain_1.nam', 'gain_2.nam'],
                      quickSetupMappingRows=[{'key': 'gain', 'name': 'Gain', 'count': 2, 'readOnlyKey': False, 'controlType': 'knob'}],
                      controlAssets={'knob': [{'id': 'k.png', 'name': 'k', 'url': fixtures.KNOB}], 'toggle': [], 'led': []},
                      quickSetupPictureDataUrl=fixtures.THUMB, quickSetupPictureName='p.png',
                      enclosurePictureDataUrl=fixtures.BACKGROUND, enclosurePictureName='e.png')
        created = dict(chosen, currentPedalIndex=1)
        b = self.open_page(
            chooseQuickSetupNamFolder=chosen, prepareQuickSetupMapping=chosen, renameQuickSetupNamFile=chosen,
            chooseQuickSetupPicture=chosen, choosePedalEnclosureImage=chosen,
            chooseControlImage=dict(chosen, controlImageDataUrl=fixtures.LED), removeControlAsset=chosen,
            quickSetupPedal=created, savePedalThumbnail=created, selectQuickSetupTone3000=SEARCH | {'openTone3000Browser': True},
            getPedalSetup={'setup': {'name': 'Blue Fuzz', 'namFolder': '/p/Blue Fuzz/NAM', 'mappingRows': []},
                           'namFiles': ['a.nam']},
            updatePedalSetup=created)
        self.show('setup')
        rows = [
            (lambda: b.click('#choose-nam-folder'), 'chooseQuickSetupNamFolder', []),
            (lambda: b.js("[...document.querySelectorAll('#setup-body button')].find(x => x.textContent === 'Detect controls again').click()"), 'prepareQuickSetupMapping', []),
            (lambda: (b.js("document.querySelector('#nam-file-0').value = ''"), b.type_into('#nam-file-0', 'Clean*Tone'), b.press('Enter')),
             'renameQuickSetupNamFile', [0, 'Clean*Tone']),
            (lambda: self.click_text('Choose picture...'), 'chooseQuickSetupPicture', []),
            (lambda: self.click_text('Choose enclosure image...'), 'choosePedalEnclosureImage', []),
            (lambda: self.click_text('Add knob image...'), 'chooseControlImage', ['knob']),
            (lambda: self.click_text('Add image layer...'), 'chooseControlImage', []),
            (lambda: b.click('button[aria-label="Remove k"]'), 'removeControlAsset', ['knob', 'k.png']),
        ]
        list(self.run_rows(rows))
        b.click('button[aria-label="Use k as knob"]')
        b.click('#extra-bass')
        b.type_into('#setup-name', TYPED)
        b.type_into('#setup-manufacturer', 'ASCII ~!@#')
        self.shot('quick-setup')
        self.clear_sent()
        b.click('#setup-submit')
        call = self.last_call('quickSetupPedal', timeout=5)
        req = call['params'][0]
        self.assertEqual(TYPED, req['name'])
        self.assertEqual('ASCII ~!@#', req['manufacturer'])
        self.assertEqual('/caps/Fuzz', req['namFolder'])
        self.assertEqual(['bass'], req['extraControls'])
        self.assertEqual('gain', req['mappingRows'][0]['key'])
        visual = req['visualState']
        self.assertTrue(visual['knobStyleDataUrl'].startswith('data:image/png;base64,'))
        self.assertEqual(fixtures.THUMB, visual['fillImageDataUrl'])
        self.assertEqual(2, len(visual['knobs']))
        self.assertEqual(1, len(req['advancedLayers']['images']))
        thumb = self.last_call('savePedalThumbnail', timeout=5)
        self.assertEqual(1, thumb['params'][0])
        self.assertTrue(thumb['params'][1].startswith('data:image/png;base64,iVBORw0KGgo'))
        self.assertEqual('pedal-1', thumb['pedalId'])
        # The editor opens a pedal's setup and saves it under its index and id.
        self.show('library')
        self.clear_sent()
        b.click('.pedal-card:nth-child(2) button:nth-child(3)')
        call = self.last_call('getPedalSetup')
        self.assertEqual([1], call['params'])
        self.assertEqual('pedal-1', call['pedalId'])
        b.wait("return document.querySelector('#setup-name') && document.querySelector('#setup-name').value === 'Blue Fuzz'")
        self.shot('editor')
        b.click('#setup-submit')
        call = self.last_call('updatePedalSetup', timeout=5)
        self.assertEqual(1, call['params'][0]['slotIndex'])
        self.assertEqual('pedal-1', call['pedalId'])
        self.assertEqual(1, len(call['params'][0]['visualState']['texts']))
        # Without a rebuild the pedal's own three controls move; with one, the rows decide.
        self.assertEqual(3, len(call['params'][0]['visualState']['knobs']))
        self.assertFalse(call['params'][0]['remapControls'])
        # The emptied name comes back only once the editor has drawn the new answer, so
        # the click on the rebuild box cannot land on the form it replaces.
        b.js("const n = document.querySelector('#setup-name'); n.value = ''; n.dispatchEvent(new Event('input'))")
        self.show('library')
        self.clear_sent()
        b.click('.pedal-card:nth-child(2) button:nth-child(3)')
        self.last_call('getPedalSetup')
        b.wait("return document.querySelector('#setup-name') && document.querySelector('#setup-name').value === 'Blue Fuzz' && document.querySelector('#setup-remap')")
        b.click('#setup-remap')
        b.click('#setup-submit')
        call = self.last_call('updatePedalSetup', timeout=5)
        self.assertTrue(call['params'][0]['remapControls'])
        self.assertEqual([True, True], b.js("return [__fake.busy.quickSetupPedal, __fake.busy.updatePedalSetup]"))
        # A quick setup from TONE3000 opens the catalogue with the results.
        self.show('setup')
        self.click_text('From TONE3000...')
        self.last_call('selectQuickSetupTone3000')
        b.wait("return document.querySelectorAll('#tone-results .tone-card').length === 2")

    def test_typed_text_arrives_exact_in_each_text_input(self):
        s = fixtures.state()
        chosen = dict(s, quickSetupNamFolder='/caps', quickSetupFolderLabel='caps', quickSetupNamFiles=['a.nam'],
                      quickSetupMappingRows=[{'key': 'k', 'name': 'n', 'count': 2, 'readOnlyKey': False, 'controlType': 'toggle', 'value0': 'v'}])
        b = self.open_page(chooseQuickSetupNamFolder=chosen, renameQuickSetupNamFile=chosen, quickSetupPedal=chosen,
                           savePedalThumbnail=PATCH)
        self.show('setup')
        b.click('#choose-nam-folder')
        self.last_call('chooseQuickSetupNamFolder')
        b.wait("return document.querySelector('#nam-file-0')")
        b.click('#extra-volume')
        self.click_text('Add text')
        fields = [
            ('#setup-name', lambda r: r['name']),
            ('#setup-manufacturer', lambda r: r['manufacturer']),
            ('#setup-category', lambda r: r['category']),
            ('input[aria-label="Control 1 label"]', lambda r: r['mappingRows'][0]['name']),
            ('input[aria-label="Control 1 capture key"]', lambda r: r['mappingRows'][0]['key']),
            ('input[aria-label="Control 1 second value"]', lambda r: r['mappingRows'][0]['value0']),
            ('input[aria-label="Volume label"]', lambda r: r['extraControlLabels']['volume']),
            ('#text-0', lambda r: r['visualState']['texts'][0]['text']),
        ]
        for css, _ in fields:
            b.js("document.querySelector(arguments[0]).value = ''", css)
            b.type_into(css, TYPED)
        b.js("document.querySelector('#nam-file-0').value = ''")
        b.type_into('#nam-file-0', TYPED)
        b.press('Enter')
        self.assertEqual([0, TYPED], self.last_call('renameQuickSetupNamFile')['params'])
        b.click('#setup-submit')
        req = self.last_call('quickSetupPedal', timeout=5)['params'][0]
        for css, read in fields:
            with self.subTest(field=css):
                self.assertEqual(TYPED, read(req))

    def test_dragging_a_control_in_the_preview_places_it(self):
        chosen = dict(fixtures.state(), quickSetupNamFolder='/caps', quickSetupFolderLabel='caps',
                      quickSetupMappingRows=[{'key': 'k', 'name': 'Gain', 'count': 2, 'readOnlyKey': False, 'controlType': 'knob'}])
        b = self.open_page(chooseQuickSetupNamFolder=chosen, quickSetupPedal={'error': 'Please enter a pedal name.'})
        self.show('setup')
        b.click('#choose-nam-folder')
        b.wait("return document.querySelector('.preview-box .knob')")
        knob = b.find('.preview-box .knob')
        stage = b.js("const r = document.querySelector('.preview-box .pedal-stage').getBoundingClientRect(); return [r.width, r.height]")
        b.cmd('POST', '/actions', {'actions': [{'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'}, 'actions': [
            {'type': 'pointerMove', 'origin': {'element-6066-11e4-a52e-4f735466cecf': knob}, 'x': 0, 'y': 0},
            {'type': 'pointerDown', 'button': 0},
            {'type': 'pointerMove', 'origin': 'pointer', 'x': round(stage[0] * 0.3), 'y': round(stage[1] * 0.2), 'duration': 100},
            {'type': 'pointerUp', 'button': 0}]}]})
        b.wait("return Math.abs(Number(document.querySelector('#knob-0-xPercent').value) - 50) < 2")
        self.assertAlmostEqual(66.2, float(b.js("return document.querySelector('#knob-0-yPercent').value")), delta=2)
        b.click('#setup-submit')
        knobs = self.last_call('quickSetupPedal', timeout=5)['params'][0]['visualState']['knobs']
        self.assertAlmostEqual(50, knobs[0]['xPercent'], delta=2)
        b.wait("return document.querySelector('#setup-error').textContent === 'Please enter a pedal name.'")
        self.expect_unanswered = {'savePedalThumbnail'}

    def click_text(self, text):
        self.browser.js("[...document.querySelectorAll('button')].find(x => x.textContent === arguments[0]).click()", text)

    def test_tone3000(self):
        downloaded = dict(fixtures.state(), quickSetupNamFolder='/tmp/dl/1', tone3000Downloaded=True)
        b = self.open_page(
            loginTone3000=dict(fixtures.state(), tone3000Status='Logged in', tone3000Connected=True),
            selectTone3000={'tone3000SelectedToneId': 't1'}, disconnectTone3000=PATCH | {'tone3000Connected': False, 'tone3000Status': 'Not logged in'},
            cancelTone3000Authorization=PATCH | {'tone3000AuthorizationCanceled': True},
            searchTone3000=SEARCH, listTone3000=SEARCH | {'library': 'favorited'}, tone3000Details=DETAILS,
            downloadTone3000=downloaded, cancelTone3000Download=PATCH | {'canceled': True})
        self.show('tone3000')
        # The sign-in wait can be cancelled; the answer still settles the request.
        b.js("__fake.hold.add('loginTone3000')")
        b.click('#tone-login')
        self.assertTrue(b.js("return document.querySelector('#signin-dialog').open"))
        self.shot('tone3000-signin')
        b.press('Escape')
        self.last_call('cancelTone3000Authorization')
        b.js("__fake.hold.delete('loginTone3000'); __fake.release('loginTone3000')")
        b.wait("return document.querySelector('#tone-status').textContent === 'Logged in'")
        rows = [
            (lambda: b.click('#tone-disconnect'), 'disconnectTone3000', []),
            (lambda: b.click('#tone-select'), 'selectTone3000', []),
        ]
        list(self.run_rows(rows))
        b.wait("return document.querySelector('#tone-dialog').open")
        self.last_call('tone3000Details')
        b.js("document.querySelector('#tone-dialog').close()")
        b.type_into('#tone-query', TYPED)
        b.js("document.querySelector('#tone-sort').value = 'newest'")
        b.press('Enter')
        self.assertEqual([TYPED, 1, 'newest'], self.last_call('searchTone3000')['params'])
        b.wait("return document.querySelectorAll('#tone-results .tone-card').length === 2")
        # An image URL outside the allowed schemes shows the placeholder.
        self.assertEqual(0, b.js("return document.querySelectorAll('#tone-results img[src^=\"http:\"]').length"))
        b.click('#tone-next')
        self.assertEqual([TYPED, 2, 'newest'], self.last_call('searchTone3000')['params'])
        b.js("const s = document.querySelector('#tone-source'); s.value = 'favorited'; s.dispatchEvent(new Event('change'))")
        b.click('#tone-search')
        self.assertEqual(['favorited', 1], self.last_call('listTone3000')['params'])
        b.wait("return document.querySelectorAll('#tone-results .tone-card button').length === 2")
        b.click('#tone-results .tone-card button')
        self.assertEqual(['t1'], self.last_call('tone3000Details')['params'])
        b.wait("return document.querySelectorAll('#tone-dialog-body .file-list button').length === 2")
        self.shot('tone3000-details')
        # A download shows its progress, can be cancelled, and a finished one leads to quick setup.
        b.js("__fake.hold.add('downloadTone3000')")
        b.click('#tone-dialog-body .file-list button')
        call = self.last_call('downloadTone3000')
        job = call['params'][3]
        self.assertEqual(['t1', 'a2', 'm1'], call['params'][:3])
        progress = {'__patch': True, 'tone3000DownloadJobId': job, 'tone3000DownloadInProgress': True,
                    'tone3000DownloadCompleted': 3, 'tone3000DownloadTotal': 5, 'tone3000DownloadLoaded': 2,
                    'tone3000DownloadFile': 'low.nam'}
        b.js('__fake.push(arguments[0])', progress)
        self.assertEqual('3 of 5 captures: low.nam', self.text('#download-text'))
        b.js('__fake.push(arguments[0])', progress | {'tone3000DownloadJobId': 'other', 'tone3000DownloadCompleted': 1})
        self.assertEqual('3 of 5 captures: low.nam', self.text('#download-text'))
        b.js('__fake.push(arguments[0])', progress | {'tone3000DownloadCompleted': 5, 'tone3000DownloadInProgress': False})
        self.assertEqual('5 of 5 captures: low.nam', self.text('#download-text'))
        self.shot('tone3000-download')
        b.click('#download-cancel')
        self.assertEqual([job], self.last_call('cancelTone3000Download')['params'])
        b.js("__fake.held = []; __fake.hold.delete('downloadTone3000')")
        b.click('#tone-dialog-body .file-list button:not([disabled])')
        b.wait("return document.body.dataset.screen === 'setup'")

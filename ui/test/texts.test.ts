import { describe, expect, it } from 'vitest';
import { describeWith, messageCode } from '../src/i18n/describe';
import { english } from '../src/i18n/en';
import { makeFormatters } from '../src/i18n/format';
import { initialLang } from '../src/i18n/I18nProvider';
import { italian } from '../src/i18n/it';
import { platformOf, tableFor } from '../src/i18n/tables';
import { MESSAGE_CODES, type MessageText, type Texts } from '../src/i18n/types';
import coreCodeList from '../../src/base/message_codes.def?raw';

const en = english('windows');
const it_ = italian('windows');
const enFmt = makeFormatters(en);
const itFmt = makeFormatters(it_);

/** The codes of the core's one list, which its enum and code names are made from. */
function coreCodes(): string[] {
  const codes: string[] = [];
  for (const line of coreCodeList.split('\n').map((l) => l.trim())) {
    if (line === '' || line.startsWith('//')) continue;
    const code = /^IVRA_MESSAGE_CODE\(([a-z_]+)\)$/.exec(line)?.[1];
    if (code === undefined) throw new Error(`message_codes.def: unreadable line ${JSON.stringify(line)}`);
    codes.push(code);
  }
  return codes;
}

/** Every leaf of a table as "path" → kind, with the arity of functions. */
function shape(value: unknown, path = ''): Record<string, string> {
  if (typeof value === 'function') return { [path]: `fn/${value.length}` };
  if (Array.isArray(value))
    return Object.assign(
      { [`${path}[]`]: `list/${value.length}` },
      ...value.map((v, i) => shape(v, `${path}[${i}]`)),
    );
  if (typeof value === 'object' && value !== null)
    return Object.assign({}, ...Object.entries(value).map(([k, v]) => shape(v, path ? `${path}.${k}` : k)));
  return { [path]: typeof value };
}

describe('text tables', () => {
  it.each(['windows', 'linux'] as const)(
    'English and Italian have the same keys and forms (%s)',
    (platform) => {
      expect(shape(italian(platform))).toEqual(shape(english(platform)));
    },
  );

  it('words every one of the 55 message codes in both languages', () => {
    expect(MESSAGE_CODES).toHaveLength(55);
    for (const table of [en, it_]) {
      expect(Object.keys(table.messages).sort()).toEqual([...MESSAGE_CODES].sort());
      for (const code of MESSAGE_CODES) expect(table.messages[code]({}, enFmt)).not.toBe('');
    }
  });

  it.each(['windows', 'linux'] as const)(
    'words every code of the core in English and Italian, and no other (%s)',
    (platform) => {
      const codes = coreCodes();
      for (const table of [english(platform), italian(platform)]) {
        const fmt = makeFormatters(table);
        const messages = table.messages as Partial<Record<string, MessageText>>;
        const unworded = codes.filter((code) => {
          const text = Object.prototype.hasOwnProperty.call(messages, code) ? messages[code] : undefined;
          return typeof text !== 'function' || text({}, fmt).trim() === '';
        });
        expect(unworded, `${table.languageName} has no text for`).toEqual([]);
        expect(Object.keys(messages).filter((code) => !codes.includes(code))).toEqual([]);
      }
      expect([...MESSAGE_CODES].sort()).toEqual([...codes].sort());
    },
  );

  it('keeps the fixed rows of both languages as written', () => {
    expect([en.locale, en.languageName, it_.locale, it_.languageName]).toEqual([
      'en-GB',
      'English',
      'it-IT',
      'Italiano',
    ]);
    expect([en.library.games(1), en.library.games(3), it_.library.games(1), it_.library.games(2)]).toEqual([
      '1 game',
      '3 games',
      '1 gioco',
      '2 giochi',
    ]);
    expect(it_.game.state.ready).toBe('Sveglio');
    expect([it_.tray.open, it_.tray.quit]).toEqual(['Apri Ivra', 'Esci da Ivra']);
    expect(it_.notice.cancelled).toBe("Interrotto. Non è cambiato niente: il gioco è com'era.");
    expect(en.feedback.body('1.2', 'linux x86_64')).toBe(
      "Version: 1.2\nSystem: linux x86_64\n\nWhat happened (or what you'd like):\n\n",
    );
    expect(it_.feedback.body('1.2', '?')).toBe(
      'Versione: 1.2\nSistema: ?\n\nCosa è successo (o cosa vorresti):\n\n',
    );
    expect(it_.feedback.subject('1.2')).toBe('Ivra 1.2 — feedback');
    expect(it_.messages.busy({}, itFmt)).toBe(
      'Ivra sta già lavorando su un altro gioco. Aspetta che finisca.',
    );
  });

  it('names the system the program runs on', () => {
    expect(platformOf('linux x86_64')).toBe('linux');
    expect(platformOf('windows x86_64')).toBe('windows');
    const linux = tableFor('en', 'linux');
    expect(linux.settingsPage.startWithWindows).not.toMatch(/Windows/);
    expect(linux.messages.uninstaller_missing({}, enFmt)).not.toMatch(/Windows/);
    expect(en.messages.uninstaller_missing({}, enFmt)).toMatch(/Windows Settings → Apps/);
    expect(tableFor('it', 'linux').settingsPage.startWithWindows).not.toMatch(/Windows/);
    // Only the Windows uninstaller opens a window of its own.
    expect(en.settingsPage.confirmUninstallBody).toMatch(/uninstaller will open/);
    expect(linux.settingsPage.confirmUninstallBody).not.toMatch(/uninstaller/);
    expect(tableFor('it', 'linux').settingsPage.confirmUninstallBody).not.toMatch(/disinstallazione/);
  });

  it('calls the machine a PC only on Windows', () => {
    const all = (table: Texts) =>
      JSON.stringify(table, (_key, value: unknown) =>
        typeof value === 'function' ? (value as (...a: unknown[]) => unknown)({}, enFmt) : value,
      );
    for (const lang of ['en', 'it'] as const) {
      expect(all(tableFor(lang, 'linux'))).not.toMatch(/\bPC\b/);
      expect(all(tableFor(lang, 'windows'))).toMatch(/\bPC\b/);
    }
    expect(tableFor('en', 'linux').speed.rolePc).toBe('This computer');
    expect(tableFor('it', 'linux').speed.rolePc).toBe('Questo computer');
    expect(tableFor('en', 'windows').speed.rolePc).toBe('This PC');
    expect(tableFor('it', 'windows').speed.rolePc).toBe('Questo PC');
  });

  it('gives Undo a word of its own, apart from Cancel', () => {
    for (const table of [en, it_]) {
      const cancels = [table.progress.cancel, table.confirmSleep.cancel, table.settingsPage.cancel];
      expect(cancels).not.toContain(table.history.undo);
    }
    expect(it_.history.undo).toBe('Ripristina');
  });

  it('tells a drive measurement apart from another game in a busy refusal', () => {
    expect(en.messages.busy({ activity: 'measuring' }, enFmt)).toBe(
      'Ivra is measuring the speed of a drive. Wait a few seconds and try again.',
    );
    expect(it_.messages.busy({ activity: 'measuring' }, itFmt)).toMatch(/^Ivra sta misurando/);
    expect(en.messages.busy({}, enFmt)).toMatch(/another game/);
  });
});

describe('describe', () => {
  const d = (error: unknown, table: Texts = en, fmt = enFmt) => describeWith(table, fmt, error);

  it.each<[string, unknown, string]>([
    [
      'a Message object',
      { code: 'busy', args: {} },
      'Ivra is already working on another game. Wait for it to finish.',
    ],
    [
      'the JSON text of a Message',
      '{"code":"game_running","args":{"game":"Portal 2"}}',
      'Portal 2 is running. Close it, then try again.',
    ],
    ['a Message without args', { code: 'internal' }, 'Something unexpected happened.'],
    ['a Message with null args', { code: 'internal', args: null }, 'Something unexpected happened.'],
    ['an empty detail', { code: 'steam_start_failed', args: { detail: '' } }, "Couldn't start Steam."],
    [
      'a path and a detail',
      { code: 'read_failed', args: { path: 'C:\\x', detail: 'Access is denied.' } },
      "Couldn't read C:\\x (Access is denied.).",
    ],
    [
      'sizes as decimal text',
      {
        code: 'library_full',
        args: { library: 'D:\\Games', needed_bytes: '2500000000', free_bytes: '1000000000' },
      },
      'Not enough space in D:\\Games: 2.5\u00a0GB needed, 1.0\u00a0GB free.',
    ],
    ['an unknown code', { code: 'brand_new_code', args: {} }, 'brand_new_code'],
    ['a code that names an object property', { code: 'constructor', args: {} }, 'constructor'],
    [
      'the bridge text for an argument',
      'invalid args `sizeBytes` for command `sleep_game`: command sleep_game missing required key sizeBytes',
      'invalid args `sizeBytes` for command `sleep_game`: command sleep_game missing required key sizeBytes',
    ],
    ['JSON text that is not a Message', '{"hello":1}', '{"hello":1}'],
    ['an Error', new Error('network down'), 'network down'],
    ['a number', 42, '42'],
    ['an object without a code', { reason: 'x' }, '{"reason":"x"}'],
  ])('%s', (_what, error, expected) => {
    expect(d(error)).toBe(expected);
  });

  it('words a JSON Message exactly like the object', () => {
    const message = { code: 'recovery_library_offline', args: { game: 'Hades', library: 'E:\\Steam' } };
    expect(d(JSON.stringify(message))).toBe(d(message));
    expect(d(message, it_, itFmt)).toBe(
      "Collega E:\\Steam per completare un'operazione interrotta su Hades.",
    );
  });

  it('puts the Italian sizes after their verbs', () => {
    expect(
      d(
        { code: 'library_full', args: { library: 'D:', needed_bytes: '1500000000', free_bytes: '3' } },
        it_,
        itFmt,
      ),
    ).toBe('Spazio insufficiente in D:: servono 1,5\u00a0GB, liberi 3\u00a0B.');
  });

  it.each([
    [{ code: 'cancelled', args: {} }, 'cancelled'],
    ['{"code":"cancelled","args":{}}', 'cancelled'],
    ['cancelled', null],
    [null, null],
  ])('reads the code of %j', (error, code) => {
    expect(messageCode(error)).toBe(code);
  });
});

describe('formatters', () => {
  it.each<[number | string, string, string]>([
    [0, '0\u00a0B', '0\u00a0B'],
    [999, '999\u00a0B', '999\u00a0B'],
    [1000, '1.0\u00a0KB', '1,0\u00a0KB'],
    [99_950, '100.0\u00a0KB', '100,0\u00a0KB'],
    // Italian groups digits only from five on (CLDR minimum grouping digits)
    [999_960, '1,000\u00a0KB', '1000\u00a0KB'],
    [123_456_789, '123\u00a0MB', '123\u00a0MB'],
    [1_500_000_000, '1.5\u00a0GB', '1,5\u00a0GB'],
    ['2500000000', '2.5\u00a0GB', '2,5\u00a0GB'],
    [1_250_000_000_000, '1.3\u00a0TB', '1,3\u00a0TB'],
    [5_000_000_000_000_000, '5,000\u00a0TB', '5000\u00a0TB'],
    ['18446744073709551615', '18,446,744\u00a0TB', '18.446.744\u00a0TB'],
    [1536.5, '1.5\u00a0KB', '1,5\u00a0KB'],
    ['not a number', '—', '—'],
    [-5, '-5\u00a0B', '-5\u00a0B'],
  ])('bytes(%j) is %s in en-GB and %s in it-IT', (value, english_, italian_) => {
    expect(enFmt.bytes(value)).toBe(english_);
    expect(itFmt.bytes(value)).toBe(italian_);
  });

  it.each<[number, string]>([
    [0, '0 s'],
    [-3, '0 s'],
    [59.4, '59 s'],
    [59.6, '60 s'],
    [89, '1 min'],
    [90, '2 min'],
    [3570, '1 h 00 min'],
    [3600 + 9 * 60, '1 h 09 min'],
  ])('duration(%d) is %s', (seconds, expected) => {
    expect(enFmt.duration(seconds)).toBe(expected);
  });

  it.each<[number, string]>([
    [30, 'less than a minute left'],
    [89, '~1 min left'],
    [3599, '~1 h 00 min left'],
    [7260, '~2 h 01 min left'],
  ])('timeLeft(%d) is %s', (seconds, expected) => {
    expect(enFmt.timeLeft(seconds)).toBe(expected);
  });

  const now = Date.UTC(2025, 2, 15, 12, 0, 0);
  const ago = (days: number) => (now - days * 86_400_000) / 1000;
  it.each<[string, number | null, string, string]>([
    ['never', null, 'Never played', 'Mai giocato'],
    ['a few hours ahead', ago(-0.2), 'Played today', 'Giocato oggi'],
    ['half a day ago', ago(0.5), 'Played today', 'Giocato oggi'],
    ['a day and a half ago (rounds to -1)', ago(1.5), 'Played yesterday', 'Giocato ieri'],
    ['two days ago', ago(2), 'Played 2 days ago', "Giocato l'altro ieri"],
    ['three days ago', ago(3), 'Played 3 days ago', 'Giocato 3 giorni fa'],
    ['30 days ago', ago(30), 'Played 30 days ago', 'Giocato 30 giorni fa'],
    ['31 days ago (a month)', ago(31), 'Played last month', 'Giocato il mese scorso'],
    ['40 days ago', ago(40), 'Played last month', 'Giocato il mese scorso'],
    ['90 days ago', ago(90), 'Played 3 months ago', 'Giocato 3 mesi fa'],
    ['364 days ago', ago(364), 'Played 12 months ago', 'Giocato 12 mesi fa'],
    ['365 days ago (a year)', ago(365), 'Played last year', "Giocato l'anno scorso"],
    ['a year and a half ago (rounds to -1)', ago(547), 'Played last year', "Giocato l'anno scorso"],
    ['two years ago', ago(730), 'Played 2 years ago', 'Giocato 2 anni fa'],
  ])('lastPlayed %s', (_what, t, english_, italian_) => {
    expect(enFmt.lastPlayed(t, now)).toBe(english_);
    expect(itFmt.lastPlayed(t, now)).toBe(italian_);
  });

  it('formats dates in the table locale', () => {
    const t = new Date(2025, 2, 5, 14, 7).getTime() / 1000;
    expect(enFmt.date(t)).toBe('5 Mar 2025');
    expect(itFmt.date(t)).toBe('5 mar 2025');
    expect(enFmt.dateTime(t)).toBe('5 Mar, 14:07');
    expect(itFmt.dateTime(t)).toBe('5 mar, 14:07');
  });
});

describe('initial language', () => {
  it.each<[string | null, string, string]>([
    ['it', 'en-US', 'it'],
    ['en', 'it-IT', 'en'],
    [null, 'it-CH', 'it'],
    [null, 'IT', 'it'],
    [null, 'en-US', 'en'],
    [null, 'de-DE', 'en'],
    ['fr', 'it-IT', 'it'],
  ])('stored %j with browser %s gives %s', (stored, browser, expected) => {
    expect(initialLang(stored, browser)).toBe(expected);
  });
});

// The plug-in's own preset parameters as the bank texts store them: each value is given
// here in the parameter's own units (or by its item text) and stored normalised to 0..1,
// the way the parameter tree normalises it. Keep in step with plugin/ParameterLayout.cpp.
'use strict';

const float = (min, max, step = 0) => ({ kind: 'float', min, max, step });
const choice = (...items) => ({ kind: 'choice', items });
const bool = { kind: 'bool' };

// In the order presets store them (the processor's preset parameter list), then "voices",
// which some presets carry and loading ignores.
const params = {
  xOn: bool,
  xOct: choice("32'", "16'", "8'", "4'", "2'"),
  xTune: float(-12, 12, 1),
  xFine: float(-50, 50),
  xSaw: float(0, 1),
  xPulse: float(0, 1),
  xPW: float(0, 1),
  xPwmSrc: choice('MAN', 'LFO', 'ENV'),
  xPwmDepth: float(0, 1),
  xLfoRate: float(0.05, 12),
  xSub: float(0, 1),
  xSubType: choice('SQR -1', 'SQR -2', 'PLS -1', 'PLS -2'),
  xNoise: float(0, 1),
  hpf: choice('0', '1', '2', '3'),
  dcoLevel: float(0, 1),
  unison: choice('1', '2', '3', '4'),
  uniDetune: float(0, 50),
  analog: float(0, 1),
  spread: float(0, 1),
  velVca: float(0, 1),
  velCut: float(0, 1),
  cutOffset: float(-3, 3),
  chorus: choice('OFF', 'I', 'II', 'I+II', 'III'),
  chMix: float(0, 1),
  chDepth: float(0, 1),
  dlyOn: bool,
  dlySync: choice('FREE', '1/32', '1/16T', '1/16', '1/8T', '1/16D', '1/8', '1/4T', '1/8D', '1/4', '1/2T', '1/4D',
    '1/2', '1/1'),
  dlyTime: float(10, 2000, 1),
  dlyFb: float(0, 0.95),
  dlyMix: float(0, 1),
  dlyTone: float(0, 1),
  dlyPing: bool,
  revOn: bool,
  revSize: float(0, 1),
  revDamp: float(0, 1),
  revWidth: float(0, 1),
  revMix: float(0, 1),
  eqLow: float(-12, 12),
  eqHigh: float(-12, 12),
  outDrive: float(0, 1),
  satMode: choice('OFF', 'TAPE', 'TUBE', 'WQ OUT'),
  satWarmth: float(0, 1),
  satMix: float(0, 1),
  vcfDrive: float(0.25, 4),
  patchLevel: float(-12, 12),
  arpOn: bool,
  arpLatch: bool,
  arpOrder: choice('UP', 'DOWN', 'UP / DOWN', 'DOWN / UP', 'UP & DOWN', 'CONVERGE', 'DIVERGE', 'RANDOM',
    'AS PLAYED', 'CHORD', 'THUMB', 'PINKY', '1-3-2-4', 'ALBERTI', 'OCTAVE PUMP', 'UP x2'),
  arpRhythm: choice('STRAIGHT', 'OFFBEAT', 'DOTTED 3-3-2', 'GALLOP', 'SKIP', 'EUCLID 3/8', 'EUCLID 5/8',
    'EUCLID 7/16', 'EUCLID 9/16', 'TRANCE 1', 'TRANCE 2', 'SYNCOPATED', 'STUTTER', 'BOUNCE', 'SPARSE', 'HALF'),
  arpRate: choice('1/4', '1/8 D', '1/4 T', '1/8', '1/8 T', '1/16 D', '1/16', '1/16 T', '1/32'),
  arpOct: choice('1', '2', '3', '4'),
  arpGate: float(0.05, 1),
  arpSwing: float(0, 0.75),
  voices: choice('8', '16', '24', '32'),
};

const order = Object.keys(params);

// Six decimals are finer than any control; the framework's writer would show a double
// that happens to be whole as "1.0", so the texts do too.
function formatNumber(v) {
  let s = v.toFixed(6).replace(/0+$/, '');
  if (s.endsWith('.')) s += '0';
  return s;
}

function normalise(id, value) {
  const p = params[id];
  if (!p) throw new Error(`unknown parameter ${id}`);
  if (p.kind === 'bool') {
    if (typeof value !== 'boolean') throw new Error(`${id}: ${value} is not a bool`);
    return value ? 1 : 0;
  }
  if (p.kind === 'choice') {
    const i = p.items.indexOf(String(value));
    if (i < 0) throw new Error(`${id}: "${value}" is not one of ${p.items.join(', ')}`);
    return i / (p.items.length - 1);
  }
  if (typeof value !== 'number' || !Number.isFinite(value) || value < p.min || value > p.max)
    throw new Error(`${id}: ${value} is outside ${p.min}..${p.max}`);
  if (p.step > 0 && Math.abs(value / p.step - Math.round(value / p.step)) > 1e-9)
    throw new Error(`${id}: ${value} is not on its step ${p.step}`);
  return (value - p.min) / (p.max - p.min);
}

/** The "modern" object's text: the given values in storing order, normalised. */
function modernJson(values) {
  const parts = [];
  for (const id of order)
    if (Object.prototype.hasOwnProperty.call(values, id))
      parts.push(`${JSON.stringify(id)}:${formatNumber(normalise(id, values[id]))}`);
  for (const id of Object.keys(values))
    if (!order.includes(id)) throw new Error(`unknown parameter ${id}`);
  return `{${parts.join(',')}}`;
}

module.exports = { params, order, normalise, modernJson, formatNumber };

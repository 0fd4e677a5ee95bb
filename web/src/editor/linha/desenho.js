// The timeline's canvas: ruler, rows, waveforms and the cut overlay. Only
// what lies in view is drawn; the waveform is aggregated per pixel column.
import { decimal, textoVezes } from '../../formatos.js';
import { colunasOnda, marcas, rotuloMarca, xDe, ALTURA_REGUA } from './escala.js';

export const VARIAVEIS = [
  '--bg',
  '--bg2',
  '--bg3',
  '--line',
  '--line2',
  '--tx',
  '--tx2',
  '--tx3',
  '--c-cam',
  '--c-zoom',
  '--c-ann',
  '--c-aud',
  '--c-mic',
  '--stripe',
];

export function lerCores(el = document.documentElement) {
  const estilo = getComputedStyle(el);
  const c = {};
  for (const v of VARIAVEIS) c[v] = estilo.getPropertyValue(v).trim() || '#888';
  return c;
}

function retanguloArredondado(ctx, x, y, w, h, r) {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

function comAlfa(ctx, alfa, f) {
  const antes = ctx.globalAlpha;
  ctx.globalAlpha = antes * alfa;
  f();
  ctx.globalAlpha = antes;
}

// An item's range on screen, or null when outside [0, largura].
function emVista(a, b, v) {
  const x0 = xDe(a, v.rolagem, v.escala);
  const x1 = xDe(b, v.rolagem, v.escala);
  if (x1 < 0 || x0 > v.largura) return null;
  return { x0, x1, w: x1 - x0 };
}

function lupa(ctx, x, y, cor) {
  ctx.save();
  ctx.strokeStyle = cor;
  ctx.lineWidth = 1.4;
  ctx.beginPath();
  ctx.arc(x + 4, y + 4, 3.2, 0, Math.PI * 2);
  ctx.moveTo(x + 6.4, y + 6.4);
  ctx.lineTo(x + 9, y + 9);
  ctx.stroke();
  ctx.restore();
}

function faixaItens(ctx, itens, linha, v, c, cor, selecionado, rotulo, comLupa) {
  const y = linha.y;
  const h = linha.altura;
  itens.forEach((it, i) => {
    const p = emVista(it.inicio, it.fim, v);
    if (!p) return;
    const sel = i === selecionado;
    retanguloArredondado(ctx, p.x0 + 0.5, y + 0.5, p.w - 1, h - 1, 5);
    ctx.fillStyle = c['--bg3'];
    ctx.fill();
    comAlfa(ctx, sel ? 0.45 : 0.26, () => {
      ctx.fillStyle = cor;
      ctx.fill();
    });
    comAlfa(ctx, 0.55, () => {
      ctx.strokeStyle = cor;
      ctx.lineWidth = 1;
      ctx.stroke();
    });
    const inicioVisivel = Math.max(p.x0, 0);
    ctx.save();
    retanguloArredondado(ctx, p.x0, y, p.w, h, 5);
    ctx.clip();
    let tx = inicioVisivel + (comLupa ? 9 : 7);
    if (comLupa) {
      lupa(ctx, tx, y + h / 2 - 5, cor);
      tx += 14;
    }
    ctx.fillStyle = c['--tx'];
    ctx.font = '500 10.5px Geist, sans-serif';
    ctx.textBaseline = 'middle';
    ctx.fillText(rotulo(it), tx, y + h / 2);
    ctx.restore();
    if (sel) {
      ctx.strokeStyle = c['--tx'];
      ctx.lineWidth = 1.5;
      retanguloArredondado(ctx, p.x0 - 1, y - 1, p.w + 2, h + 2, 6);
      ctx.stroke();
      ctx.fillStyle = c['--tx'];
      if (p.w > 14) {
        ctx.fillRect(p.x0 + 2, y + 5, 3, h - 10);
        ctx.fillRect(p.x1 - 5, y + 5, 3, h - 10);
      }
    }
  });
}

function formatarDuracao(s) {
  return s < 10 ? decimal(s, 1) : String(Math.round(s));
}

// v: {rolagem, escala, largura, altura, d}; dados: what the timeline shows.
export function desenharLinha(ctx, v, dados, c) {
  const { geo, edicao, selecao, pedacos, cliques, picos, rotuloTela, formatarTempo, rotuloAnotacao, intervalo } = dados;
  ctx.clearRect(0, 0, v.largura, v.altura);
  ctx.lineWidth = 1;

  // Ruler.
  ctx.fillStyle = c['--bg2'];
  ctx.fillRect(0, 0, v.largura, ALTURA_REGUA);
  ctx.fillStyle = c['--line'];
  ctx.fillRect(0, 23, v.largura, 1);

  // The selection's time range on the ruler.
  if (intervalo) {
    const p = emVista(intervalo[0], intervalo[1], v);
    if (p) {
      ctx.fillStyle = c['--line2'];
      ctx.fillRect(p.x0, 0, p.w, 23);
    }
  }

  // Ticks and labels.
  const { passo, marcas: ms } = marcas(v.rolagem, v.escala, v.largura);
  ctx.fillStyle = c['--line2'];
  for (const m of ms) {
    if (m.maior) ctx.fillRect(m.x - 0.5, 0, 1, 24);
    else ctx.fillRect(m.x - 0.5, 18, 1, 5);
  }
  ctx.fillStyle = c['--tx3'];
  ctx.font = '9.5px "Geist Mono", monospace';
  ctx.textBaseline = 'top';
  for (const m of ms) if (m.maior) ctx.fillText(rotuloMarca(m.t, passo, formatarTempo), m.x + 4, 4);

  // Clicks.
  ctx.fillStyle = c['--tx2'];
  for (const t of cliques ?? []) {
    const x = xDe(t, v.rolagem, v.escala);
    if (x < -4 || x > v.largura + 4) continue;
    ctx.beginPath();
    ctx.arc(x, 19, 2.5, 0, Math.PI * 2);
    ctx.fill();
  }

  // Screen row: pieces, speeds, divisions.
  const tela = geo.linhas.tela;
  const cam = c['--c-cam'];
  for (const [a, b] of pedacos) {
    const p = emVista(a, b, v);
    if (!p) continue;
    retanguloArredondado(ctx, p.x0 + 0.5, tela.y + 0.5, p.w - 1, tela.altura - 1, 6);
    ctx.fillStyle = c['--bg3'];
    ctx.fill();
    comAlfa(ctx, 0.24, () => {
      ctx.fillStyle = cam;
      ctx.fill();
    });
    comAlfa(ctx, 0.5, () => {
      ctx.strokeStyle = cam;
      ctx.stroke();
    });
    ctx.save();
    retanguloArredondado(ctx, p.x0, tela.y, p.w, tela.altura, 6);
    ctx.clip();
    comAlfa(ctx, 0.3, () => {
      ctx.fillStyle = cam;
      const primeiro = p.x0 + 34 * Math.max(1, Math.ceil(-p.x0 / 34));
      for (let x = primeiro; x < Math.min(p.x1, v.largura); x += 34)
        ctx.fillRect(Math.round(x), tela.y + 16, 1, tela.altura - 16);
    });
    ctx.fillStyle = c['--tx'];
    ctx.font = '500 11px Geist, sans-serif';
    ctx.textBaseline = 'top';
    ctx.fillText(rotuloTela ?? '', Math.max(p.x0, 0) + 8, tela.y + 4);
    ctx.restore();
  }
  for (const ve of edicao.velocidades ?? []) {
    const p = emVista(ve.inicio, ve.fim, v);
    if (!p || p.w < 24) continue;
    const texto = `${ve.fator}×`;
    ctx.font = '600 10px "Geist Mono", monospace';
    const largura = ctx.measureText(texto).width + 10;
    const x = Math.max(p.x0, 0) + 4;
    const y = tela.y + tela.altura - 17;
    retanguloArredondado(ctx, x, y, largura, 14, 4);
    ctx.fillStyle = c['--tx'];
    ctx.fill();
    ctx.fillStyle = c['--bg'];
    ctx.textBaseline = 'middle';
    ctx.fillText(texto, x + 5, y + 7.5);
    comAlfa(ctx, 0.5, () => {
      ctx.fillStyle = c['--tx'];
      ctx.fillRect(p.x0, tela.y + tela.altura - 2, p.w, 2);
    });
  }
  ctx.fillStyle = c['--tx'];
  for (const t of edicao.divisoes ?? []) {
    const x = xDe(t, v.rolagem, v.escala);
    if (x < 0 || x > v.largura) continue;
    ctx.fillRect(Math.round(x), tela.y + 4, 1, tela.altura - 8);
  }
  if (selecao?.tipo === 'pedaco') {
    const p = emVista(selecao.intervalo[0], selecao.intervalo[1], v);
    if (p) {
      const x0 = Math.max(p.x0 - 1, 0.75);
      const x1 = Math.min(p.x1 + 1, v.largura - 0.75);
      ctx.strokeStyle = c['--tx'];
      ctx.lineWidth = 1.5;
      retanguloArredondado(ctx, x0, tela.y - 1, x1 - x0, tela.altura + 2, 7);
      ctx.stroke();
      ctx.lineWidth = 1;
    }
  }

  // Zooms and annotations.
  faixaItens(
    ctx,
    edicao.zooms ?? [],
    geo.linhas.zoom,
    v,
    c,
    c['--c-zoom'],
    selecao?.tipo === 'zoom' ? selecao.indice : -1,
    (z) => textoVezes(Number(z.escala)),
    true,
  );
  faixaItens(
    ctx,
    edicao.anotacoes ?? [],
    geo.linhas.anotacoes,
    v,
    c,
    c['--c-ann'],
    selecao?.tipo === 'anotacao' ? selecao.indice : -1,
    rotuloAnotacao,
    false,
  );

  // Audio rows.
  for (const [trilha, cor] of [
    ['sistema', c['--c-aud']],
    ['microfone', c['--c-mic']],
  ]) {
    const linha = geo.linhas[trilha];
    if (!linha) continue;
    for (const [a, b] of dados.mantidos) {
      const p = emVista(a, b, v);
      if (!p) continue;
      retanguloArredondado(ctx, p.x0 + 0.5, linha.y + 0.5, p.w - 1, linha.altura - 1, 5);
      comAlfa(ctx, 0.12, () => {
        ctx.fillStyle = cor;
        ctx.fill();
      });
      comAlfa(ctx, 0.3, () => {
        ctx.strokeStyle = cor;
        ctx.stroke();
      });
    }
    const ajuste = edicao[trilha] ?? {};
    const g = ajuste.mudo ? 0 : (ajuste.volume ?? 1);
    const meio = linha.y + linha.altura / 2;
    ctx.fillStyle = cor;
    if (g <= 0 || !picos?.[trilha]) {
      const p = emVista(0, v.d, v);
      if (p) comAlfa(ctx, 0.3, () => ctx.fillRect(p.x0, Math.round(meio), p.w, 1));
    } else {
      comAlfa(ctx, 0.85, () => {
        const cols = colunasOnda(picos[trilha], {
          rolagem: v.rolagem,
          escala: v.escala,
          largura: v.largura,
          g,
          alturaLinha: linha.altura,
          meio,
        });
        for (const [i, topo, altura] of cols) ctx.fillRect(i, topo, 1, altura);
      });
    }
    if (selecao?.tipo === 'trilha' && selecao.trilha === trilha) {
      const p = emVista(0, v.d, v);
      if (p) {
        ctx.strokeStyle = c['--tx'];
        ctx.lineWidth = 1.5;
        retanguloArredondado(ctx, p.x0 - 1, linha.y - 1, p.w + 2, linha.altura + 2, 6);
        ctx.stroke();
        ctx.lineWidth = 1;
      }
    }
  }

  // Cuts over everything below the ruler.
  const cortes = edicao.cortes ?? [];
  cortes.forEach(([a, b], i) => {
    const p = emVista(a, b, v);
    if (!p) return;
    const y0 = ALTURA_REGUA;
    const h = v.altura - y0;
    comAlfa(ctx, 0.55, () => {
      ctx.fillStyle = c['--bg'];
      ctx.fillRect(p.x0, y0, p.w, h);
    });
    ctx.save();
    ctx.beginPath();
    ctx.rect(p.x0, y0, p.w, h);
    ctx.clip();
    ctx.strokeStyle = c['--stripe'];
    ctx.lineWidth = 4;
    ctx.beginPath();
    for (let x = p.x0 - h; x < p.x1 + h; x += 8) {
      ctx.moveTo(x, y0 + h);
      ctx.lineTo(x + h, y0);
    }
    ctx.stroke();
    ctx.restore();
    const sel = selecao?.tipo === 'corte' && selecao.indice === i;
    ctx.save();
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = sel ? c['--tx'] : c['--line2'];
    ctx.lineWidth = sel ? 1.5 : 1;
    ctx.strokeRect(p.x0 + 0.5, y0 + 0.5, p.w - 1, h - 1);
    ctx.restore();
    if (p.w > 46) {
      const texto = `−${formatarDuracao(b - a)} s`;
      ctx.font = '10px Geist, sans-serif';
      const largura = ctx.measureText(texto).width + 12;
      const cx = (p.x0 + p.x1) / 2;
      retanguloArredondado(ctx, cx - largura / 2, 36 - 9, largura, 18, 4);
      ctx.fillStyle = c['--bg3'];
      ctx.fill();
      ctx.strokeStyle = c['--line2'];
      ctx.lineWidth = 1;
      ctx.stroke();
      ctx.fillStyle = c['--tx2'];
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'center';
      ctx.fillText(texto, cx, 36.5);
      ctx.textAlign = 'start';
    }
  });
}
